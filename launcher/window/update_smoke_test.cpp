#include "launcher/window/update_smoke_test.h"

#include <windows.h>

#include <cstdint>
#include <string>

#include "common/test_hooks.h"
#include "launcher/core/game_check.h"
#include "launcher/core/launcher_config.h"
#include "launcher/core/launcher_settings.h"
#include "launcher/core/process_runner.h"
#include "launcher/core/self_update_state.h"
#include "launcher/core/startup_state.h"
#include "launcher/core/version_compare.h"
#include "launcher/core/worker_run_state.h"

namespace lumvik::launcher {
namespace {

constexpr std::uint64_t kCheckWaitMs = 5000;
constexpr DWORD kPollStepMs = 10;

constexpr std::wstring_view kTransferLine =
    L"PROGRESS\ttransfer\t5242880\t10485760\tdata/realm.data\t5242880\t1048576\tfile";
constexpr std::wstring_view kApplyingLine = L"PROGRESS\tapplying\t1\t4\tdata/realm.data\t0\t0\tfiles";

bool Contains(const std::wstring& text, std::wstring_view part) { return text.find(part) != std::wstring::npos; }

bool VersionOrderHolds() {
  return CompareVersions(L"1.0.0.10", L"1.0.0.2") > 0 && CompareVersions(L"1.0.0.1", L"1.0.0.2") < 0;
}

// No timer messages are dispatched while a test runs, so the test polls the check itself.
// False when the run still had a process once the wait was over.
bool WaitForGameCheck() {
  const std::uint64_t began = GetTickCount64();
  const std::uint64_t wait = UpdateSmokeCheckWaitMs();
  while (gameCheckRunner.process) {
    if (GetTickCount64() - began >= wait) return false;
    Sleep(kPollStepMs);
    PollGameCheck();
  }
  return true;
}

// Present, or its presence cannot be told: either way the check may have made something there.
bool AnythingAt(const std::wstring& path) {
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  const DWORD error = GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

}  // namespace

bool IsLoopbackCatalogUrl(std::wstring_view url) { return url.starts_with(L"http://127.0.0.1:"); }

std::uint64_t UpdateSmokeCheckWaitMs() {
  return static_cast<std::uint64_t>(kCheckWaitMs * hooks::ReadTimeScale());
}

int RunUpdateSmokeTest() {
  // The launcher-update gate must not hold the game check back.
  selfUpdate.checkFinished = true;
  if (!VersionOrderHolds()) return kUpdateSmokeVersionOrder;

  WorkerRunState& run = workerRun;
  launcherSettings.uiLanguage = L"pt";
  HandleWorkerLine(kTransferLine);
  if (run.phaseFraction != 0.5 || !Contains(run.detailText, L"1.0 MiB/s") || !Contains(run.phaseText, L"50%")) {
    return kUpdateSmokeTransferLine;
  }
  HandleWorkerLine(kApplyingLine);
  if (run.phaseFraction != 0.25 || run.detailText != L"1 / 4 arquivos") return kUpdateSmokeApplyingLine;

  if (!IsLoopbackCatalogUrl(ReadConfigValue(L"Update", L"CatalogUrl", L""))) return kUpdateSmokeCatalogNotLoopback;

  startup.interactive = true;
  StartGameCheck();
  if (!WaitForGameCheck() || gameCheck.result != L"upToDate" || gameCheck.availableVersion != L"1.0.0.1") {
    return kUpdateSmokeInstalledCheck;
  }

  // A new update-source key: the next poll starts a check of its own. That check must not
  // create the installation folder.
  launcherSettings.root += L"-not-installed";
  PollGameCheck();
  if (!WaitForGameCheck() || !gameCheck.updateAvailable || gameCheck.result != L"versionAvailable" ||
      AnythingAt(launcherSettings.root)) {
    return kUpdateSmokeMissingRootCheck;
  }

  StartGameCheck();
  gameCheckRunner.Stop();
  if (gameCheckRunner.process) return kUpdateSmokeStop;

  startup.interactive = false;
  return 0;
}

}  // namespace lumvik::launcher
