/*
 * Passes a cancel request and upload progress between threads through atomics and an event; a
 * per-thread pointer lets delivery steps reach their control without being handed it.
 */
#include "delivery_control.h"

namespace {
thread_local DeliveryControl* t_current = nullptr;
}  // namespace

DeliveryControl::DeliveryControl() : cancelEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

DeliveryControl::~DeliveryControl() {
  if (cancelEvent_) CloseHandle(cancelEvent_);
}

void DeliveryControl::cancel() {
  // The flag is set before the event, so a wait that the event ends already finds cancelled()
  // true.
  cancelled_.store(true);
  if (cancelEvent_) SetEvent(cancelEvent_);
}

void DeliveryControl::setUploadBytes(unsigned long long sent, unsigned long long total) {
  total_.store(total, std::memory_order_relaxed);
  sent_.store(sent, std::memory_order_relaxed);
}

DeliveryControl* currentDeliveryControl() { return t_current; }

DeliveryControlScope::DeliveryControlScope(DeliveryControl& control) : previous_(t_current) {
  t_current = &control;
}

// Scopes nest: when an inner one ends, the outer control is current again.
DeliveryControlScope::~DeliveryControlScope() { t_current = previous_; }

bool deliveryCancelled() { return t_current && t_current->cancelled(); }

void reportDeliveryStep(DeliveryStep step) {
  if (t_current) t_current->setStep(step);
}

void reportUploadBytes(unsigned long long sent, unsigned long long total) {
  if (t_current) t_current->setUploadBytes(sent, total);
}
