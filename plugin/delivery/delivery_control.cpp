#include "delivery_control.h"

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

