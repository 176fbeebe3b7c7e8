/*
 * Builds the wording of the boxes that appear over the Save dialog and shows one modally,
 * returning the id of the button pressed. The three builder functions only fill a SaveDialogBox;
 * showSaveDialogBox turns it into a message box or a task dialog, depending on the dialog family.
 * For the task dialog, a CommonControls6 object holds the activation context and the library for
 * the length of one call.
 */
#include "save_dialog_boxes.h"

#include <commctrl.h>

#include "scratch.h"

namespace standin {
namespace {

// Task dialogs live in comctl32 version 6 only, which a program gets through its manifest; the
// stand-in's programs have none, so an activation context asks for it around the call.
constexpr char kCommonControls6[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
    "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\"><dependency>"
    "<dependentAssembly><assemblyIdentity type=\"win32\" name=\"Microsoft.Windows.Common-Controls\" "
    "version=\"6.0.0.0\" processorArchitecture=\"*\" publicKeyToken=\"6595b64144ccf1df\" language=\"*\"/>"
    "</dependentAssembly></dependency></assembly>";

using TaskDialogIndirectFn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

// Each step of the constructor depends on the one before, and a failure leaves taskDialog() null.
// The object has to outlive the call through that pointer, because its destructor unloads the
// library and ends the context.
class CommonControls6 {
 public:
  CommonControls6() {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring manifest = std::wstring(temp) + L"vimo-standin-comctl6.manifest";
    if (!writeFileBytes(manifest, kCommonControls6)) return;
    ACTCTXW context = {};
    context.cbSize = sizeof context;
    context.lpSource = manifest.c_str();
    context_ = CreateActCtxW(&context);
    if (context_ == INVALID_HANDLE_VALUE) return;
    activated_ = ActivateActCtx(context_, &cookie_) != 0;
    if (!activated_) return;
    // Loaded only after activation, since the active context is what makes this plain name resolve
    // to version 6.
    module_ = LoadLibraryW(L"comctl32.dll");
    if (module_) taskDialog_ = reinterpret_cast<TaskDialogIndirectFn>(GetProcAddress(module_, "TaskDialogIndirect"));
  }
  ~CommonControls6() {
    if (module_) FreeLibrary(module_);
    // Undoes the constructor's steps in reverse, on the thread that activated the context, as
    // activation is kept per thread.
    if (activated_) DeactivateActCtx(0, cookie_);
    if (context_ != INVALID_HANDLE_VALUE) ReleaseActCtx(context_);
  }
  CommonControls6(const CommonControls6&) = delete;
  CommonControls6& operator=(const CommonControls6&) = delete;
  TaskDialogIndirectFn taskDialog() const { return taskDialog_; }

 private:
  HANDLE context_ = INVALID_HANDLE_VALUE;
  ULONG_PTR cookie_ = 0;
  bool activated_ = false;
  HMODULE module_ = nullptr;
  TaskDialogIndirectFn taskDialog_ = nullptr;
};

std::wstring nameOf(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

}  // namespace

SaveDialogBox overwriteQuestion(SaveDialogKind kind, const std::wstring& path) {
  // For C:\out\room.obj the classic text names the whole path, the item text only room.obj.
  const std::wstring named = kind == SaveDialogKind::Classic ? path : nameOf(path);
  return {L"Подтвердить сохранение в виде", named + L" уже существует.", L"Вы хотите заменить его?"};
}

SaveDialogBox pathErrorBox(const std::wstring& path) {
  return {L"Экспорт в OBJ", path, L"Путь не существует. Проверьте правильность указанного пути."};
}

SaveDialogBox permissionQuestion(const std::wstring& otherFolder) {
  return {L"Экспорт в OBJ", L"У вас нет разрешения на сохранение в этом месте.",
          L"Сохранить в папке " + otherFolder + L"?"};
}

int showSaveDialogBox(SaveDialogKind kind, HWND owner, const SaveDialogBox& box, bool yesNo) {
  if (kind == SaveDialogKind::Classic) {
    return MessageBoxW(owner, box.text().c_str(), box.title.c_str(),
                       (yesNo ? MB_YESNO : MB_OK) | MB_ICONWARNING);
  }
  CommonControls6 controls;
  // 0 matches no button id, so a caller testing for IDYES takes a box that could not be shown as a
  // refusal.
  if (!controls.taskDialog()) return 0;
  TASKDIALOGCONFIG config = {};
  config.cbSize = sizeof config;
  config.hwndParent = owner;
  config.dwCommonButtons = yesNo ? (TDCBF_YES_BUTTON | TDCBF_NO_BUTTON) : TDCBF_OK_BUTTON;
  config.pszWindowTitle = box.title.c_str();
  config.pszMainIcon = TD_WARNING_ICON;
  config.pszMainInstruction = box.instruction.c_str();
  // Left null by the zeroed config when there is no second line.
  if (!box.content.empty()) config.pszContent = box.content.c_str();
  int pressed = 0;
  if (controls.taskDialog()(&config, &pressed, nullptr, nullptr) < 0) return 0;
  return pressed;
}

}  // namespace standin
