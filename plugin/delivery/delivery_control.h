// What the export command shares with the thread that delivers: a request to cancel, and how
// far the delivery has come (read by the progress window). The delivery steps are handed the
// control of their delivery; without one (null: tests, benchmarks, any caller on its own) they
// run as they always did and nothing can cancel them.
#pragma once
#include <windows.h>

#include <atomic>

// awaitingAnswer: the upload's last byte is out and the service's answer is awaited.
enum class DeliveryStep : int { starting, optimizing, packing, bridge, uploading, awaitingAnswer };

class DeliveryControl {
 public:
  DeliveryControl();
  ~DeliveryControl();
  DeliveryControl(const DeliveryControl&) = delete;
  DeliveryControl& operator=(const DeliveryControl&) = delete;

  // Any thread: the step under way ends as soon as it can. A child process is ended; the
  // delivering thread, which looks at the cancel every 20 ms while a WinHTTP step is under way,
  // closes its request itself and issues no further call.
  void cancel();
  bool cancelled() const { return cancelled_.load(); }
  // Manual-reset event, set by cancel(): waits of the delivery include it.
  HANDLE cancelEvent() const { return cancelEvent_; }

  void setStep(DeliveryStep step) {
    step_.store(static_cast<int>(step), std::memory_order_relaxed);
  }
  DeliveryStep step() const {
    return static_cast<DeliveryStep>(step_.load(std::memory_order_relaxed));
  }
  void setUploadBytes(unsigned long long sent, unsigned long long total);
  unsigned long long uploadSent() const { return sent_.load(std::memory_order_relaxed); }
  unsigned long long uploadTotal() const { return total_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> cancelled_{false};
  HANDLE cancelEvent_;
  std::atomic<int> step_{0};
  std::atomic<unsigned long long> sent_{0};
  std::atomic<unsigned long long> total_{0};
};

// Short forms for the delivery steps; without a control they do nothing (and nothing cancels).
inline bool deliveryCancelled(const DeliveryControl* control) {
  return control && control->cancelled();
}
inline void reportDeliveryStep(DeliveryControl* control, DeliveryStep step) {
  if (control) control->setStep(step);
}
inline void reportUploadBytes(DeliveryControl* control, unsigned long long sent,
                              unsigned long long total) {
  if (control) control->setUploadBytes(sent, total);
}
