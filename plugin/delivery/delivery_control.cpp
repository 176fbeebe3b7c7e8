#include "delivery_control.h"

namespace {
thread_local DeliveryControl* t_current = nullptr;
}  // namespace

DeliveryControl::DeliveryControl() : cancelEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

DeliveryControl::~DeliveryControl() {
  if (cancelEvent_) CloseHandle(cancelEvent_);
}

void DeliveryControl::cancel() {
  cancelled_.store(true);
  if (cancelEvent_) SetEvent(cancelEvent_);
  std::lock_guard<std::mutex> lock(requestLock_);
  if (request_ && !requestClosed_) {
    WinHttpCloseHandle(request_);
    requestClosed_ = true;
  }
}

void DeliveryControl::setUploadBytes(unsigned long long sent, unsigned long long total) {
  total_.store(total, std::memory_order_relaxed);
  sent_.store(sent, std::memory_order_relaxed);
}

bool DeliveryControl::attachRequest(HINTERNET request) {
  std::lock_guard<std::mutex> lock(requestLock_);
  if (cancelled_.load()) return false;
  request_ = request;
  requestClosed_ = false;
  return true;
}

bool DeliveryControl::detachRequest() {
  std::lock_guard<std::mutex> lock(requestLock_);
  bool closed = requestClosed_;
  request_ = nullptr;
  requestClosed_ = false;
  return closed;
}

DeliveryControl* currentDeliveryControl() { return t_current; }

DeliveryControlScope::DeliveryControlScope(DeliveryControl& control) : previous_(t_current) {
  t_current = &control;
}

DeliveryControlScope::~DeliveryControlScope() { t_current = previous_; }

bool deliveryCancelled() { return t_current && t_current->cancelled(); }

void reportDeliveryStep(DeliveryStep step) {
  if (t_current) t_current->setStep(step);
}

void reportUploadBytes(unsigned long long sent, unsigned long long total) {
  if (t_current) t_current->setUploadBytes(sent, total);
}

CancellableRequest::CancellableRequest(WinHttpHandle& request)
    : request_(request), control_(t_current) {
  if (control_ && !control_->attachRequest(request_.get())) {
    refused_ = true;
    control_ = nullptr;
  }
}

CancellableRequest::~CancellableRequest() {
  if (control_ && control_->detachRequest()) request_.release();
}
