#!/usr/bin/env bash
# Makes the certificates of the TLS tests into <folder> with Debian's openssl, once per folder
# (they live in the build tree and are never committed):
#   ca.pem ca.der                      the test root that install-test-ca.exe adds to the prefix
#   localhost.pem/.key                 for the name localhost, signed by the test root
#   othername.pem/.key                 for another name (vimo-other.test), signed by the test root
#   expired.pem/.key                   for localhost, valid only in 2020, signed by the test root
#   untrusted.pem/.key                 for localhost, signed by a root that is never installed
# Safe to run from several tests at once: the first one makes them, the others wait.
set -euo pipefail
out="${1:?certificate folder}"
mkdir -p "$out"
exec 9>"$out/.lock"
flock 9
[ -s "$out/untrusted.key" ] && exit 0

work="$(mktemp -d "$out/.make.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cd "$work"

root_ca() {  # name, subject
  openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 3650 -subj "/CN=$2" \
    -keyout "$1.key" -out "$1.pem" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    2>/dev/null
}

# openssl ca, so that a certificate can carry dates in the past
cat >ca.cnf <<'CNF'
[ca]
default_ca = test_ca
[test_ca]
database = index.txt
new_certs_dir = .
serial = serial
default_md = sha256
policy = any_name
unique_subject = no
email_in_dn = no
[any_name]
commonName = supplied
[server]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:${ENV::VIMO_CERT_NAME}
CNF

server_cert() {  # file, name, signing root, dates...
  local file="$1" name="$2" root="$3"
  shift 3
  : >index.txt
  openssl rand -hex 8 >serial
  openssl req -new -newkey rsa:2048 -nodes -subj "/CN=$name" -keyout "$file.key" -out "$file.csr" \
    2>/dev/null
  VIMO_CERT_NAME="$name" openssl ca -batch -config ca.cnf -extensions server -notext \
    -cert "$root.pem" -keyfile "$root.key" -in "$file.csr" -out "$file.pem" "$@" 2>/dev/null
}

root_ca ca "VIMO Test Root"
root_ca stranger "VIMO Stranger Root"
# valid since yesterday: a clock a little behind must not see them as not yet valid
since="$(date -u -d '-1 day' +%Y%m%d%H%M%SZ)"
server_cert localhost localhost ca -startdate "$since" -days 825
server_cert othername vimo-other.test ca -startdate "$since" -days 825
server_cert expired localhost ca -startdate 20200101000000Z -enddate 20201231000000Z
server_cert untrusted localhost stranger -startdate "$since" -days 825
openssl x509 -in ca.pem -outform DER -out ca.der

# the stranger root's key goes with the work folder; the certificates move in last, key last
for f in ca.pem ca.der localhost.pem localhost.key othername.pem othername.key expired.pem \
         expired.key untrusted.pem untrusted.key; do
  mv "$f" "$out/$f"
done
echo "test certificates in $out"
