// BrowseForClientFolder: the folder picker that the window supplies, and the client root of the
// folder picked in it.
#include "launcher/core/client_folder.h"
#include "launcher/core/window_services.h"

namespace lumvik::launcher {

std::wstring BrowseForClientFolder(void* owner, const std::wstring& initialFolder) {
  const std::wstring picked = Window().PickFolder(static_cast<HWND>(owner), initialFolder);
  return picked.empty() ? std::wstring() : CanonicalClientRoot(picked);
}

}  // namespace lumvik::launcher
