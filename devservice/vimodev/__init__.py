"""Loopback development service: local bridge and a stand-in of the 3D service in one program."""
