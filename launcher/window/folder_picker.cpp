/*
 * Shows the shell's file-open dialog restricted to folders and returns the chosen file-system
 * path. ShowFolderPicker holds a single-threaded COM apartment for the whole call, and PickFolder
 * creates the dialog, adds the folder-only options, sets the start folder and reads the pick. Any
 * failure, including a cancel, gives an empty string. Each interface sits in a ComPtr, so all are
 * released when PickFolder returns, before the apartment closes.
 */
#include "launcher/window/folder_picker.h"

#include <objbase.h>
#include <shobjidl.h>

namespace lumvik::launcher {
namespace {

// Owns one COM interface reference, released on destruction; copying is deleted so no two wrappers
// release the same reference.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() {
    if (p_ != nullptr) p_->Release();
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  // Address of the held pointer, for APIs that write an interface out; each call here passes a
  // ComPtr that is still null.
  T** out() { return &p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

class ComApartment {
 public:
  // SUCCEEDED also accepts S_FALSE, which is returned when the thread already has a matching
  // apartment, and that call must be balanced by CoUninitialize too; a failed call is not
  // balanced.
  ComApartment()
      : ok_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
  ~ComApartment() {
    if (ok_) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  bool ok_;
};

std::wstring PickFolder(HWND owner, const std::wstring& initialFolder) {
  ComPtr<IFileOpenDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                              reinterpret_cast<void**>(dialog.out())))) {
    return {};
  }
  // GetOptions comes first so the dialog's default flags are kept. FOS_FORCEFILESYSTEM makes the
  // SIGDN_FILESYSPATH request below yield a real path, and FOS_NOCHANGEDIR leaves the process's
  // current directory unchanged.
  FILEOPENDIALOGOPTIONS options = 0;
  if (FAILED(dialog->GetOptions(&options)) ||
      FAILED(dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST |
                                FOS_NOCHANGEDIR))) {
    return {};
  }
  // An empty or unparsable start folder leaves the dialog at its own default location; SetFolder's
  // result is not checked.
  if (!initialFolder.empty()) {
    ComPtr<IShellItem> start;
    if (SUCCEEDED(SHCreateItemFromParsingName(initialFolder.c_str(), nullptr, IID_IShellItem,
                                              reinterpret_cast<void**>(start.out())))) {
      dialog->SetFolder(start.operator->());
    }
  }
  // Show also fails when the user cancels, so a cancel and an error both return empty.
  if (FAILED(dialog->Show(owner))) return {};
  ComPtr<IShellItem> picked;
  if (FAILED(dialog->GetResult(picked.out()))) return {};
  wchar_t* path = nullptr;
  // The string comes from the COM task allocator: it is copied and then freed with CoTaskMemFree.
  if (FAILED(picked->GetDisplayName(SIGDN_FILESYSPATH, &path)) || path == nullptr) return {};
  std::wstring text(path);
  CoTaskMemFree(path);
  return text;
}

}  // namespace

std::wstring ShowFolderPicker(HWND owner, const std::wstring& initialFolder) {
  // Outlives PickFolder, so the COM objects released when PickFolder returns are gone before the
  // apartment closes.
  ComApartment apartment;
  return PickFolder(owner, initialFolder);
}

}  // namespace lumvik::launcher
