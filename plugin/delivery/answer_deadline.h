// One overall time limit for reading an answer: the receive time-out in total, however many
// reads the answer takes.
#pragma once
#include <windows.h>

class AnswerDeadline {
 public:
  explicit AnswerDeadline(int limitMs)
      : start_(GetTickCount()), limit_(limitMs > 0 ? static_cast<DWORD>(limitMs) : 0) {}
  // False once the limit has passed; otherwise left is the time that remains (at least 1 ms).
  bool timeLeft(DWORD& left) const {
    DWORD spent = GetTickCount() - start_;
    if (spent >= limit_) return false;
    left = limit_ - spent;
    return true;
  }
  bool passed() const { return GetTickCount() - start_ >= limit_; }

 private:
  DWORD start_;
  DWORD limit_;
};
