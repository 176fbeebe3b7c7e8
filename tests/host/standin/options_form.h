// The exporter's modal options form, window class "TOBJForm". Its buttons are configurable so
// that tests can offer hidden, disabled or oddly named ones.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace standin {

inline constexpr wchar_t kOptionsFormClass[] = L"TOBJForm";
inline constexpr wchar_t kFormButtonClass[] = L"TButton";

enum class ButtonRole { Confirm, Cancel, None };

struct ButtonSpec {
  std::wstring caption;
  int id = 0;                        // the form's own buttons carry no control id
  ButtonRole role = ButtonRole::None;
  bool visible = true;
  bool enabled = true;
  std::wstring className = kFormButtonClass;
};

struct FormSpec {
  std::vector<ButtonSpec> buttons;
  // an IDOK command from outside (no button behind it) confirms the form
  bool acceptsOkCommand = true;
  // The form as the host shows it: "Экспорт" and "Отмена" buttons.
  static FormSpec standard();
};

enum class FormResult { Confirmed, Cancelled };

struct FormOutcome {
  FormResult result = FormResult::Cancelled;
  std::wstring how;   // caption of the pressed button, or "command" for an IDOK command
};

// Registers the form's window classes (done by showOptionsForm too).
void registerFormClasses();

// Shows the form modally (the owner disabled meanwhile) and returns how it ended.
FormOutcome showOptionsForm(const FormSpec& spec, HWND owner);

}  // namespace standin
