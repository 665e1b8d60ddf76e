/*
 * Tells whether a game client of a given folder is running. The folder is first turned into its
 * canonical client root, and the worker's process scan answers for that root. Each kind of scan
 * failure becomes a Portuguese message that carries the Win32 code the scan reported. Callers read
 * the result in three ways: true, false with an empty error, or false with a filled error.
 */
#include "launcher/core/client_process.h"

#include "common/text.h"
#include "internal/game/game.h"
#include "launcher/core/client_folder.h"
#include "launcher/core/win32_error.h"

namespace lumvik::launcher {

bool IsClientRunning(const std::wstring& root, std::wstring& error) {
  error.clear();
  // An empty canonical root means the folder could not be resolved, so this answers before any
  // process is scanned.
  const std::wstring canonical = CanonicalClientRoot(root);
  if (canonical.empty()) {
    error = L"Pasta do cliente não está acessível.";
    return false;
  }
  // The launcher knows no executable of its own beyond the client names.
  const game::ClientScan scan = game::ScanForClients(WideToUtf8(canonical), "");
  using Failure = game::ClientScan::Failure;
  // Only kNone returns the scan's answer, with the error still empty from the clear above; every
  // other case fills the error and falls through to false.
  switch (scan.failure) {
    case Failure::kNone:
      return scan.running;
    case Failure::kSnapshot:
      error = FormatWin32Error(L"Enumerar processos", scan.code);
      break;
    case Failure::kOpenProcess:
      error = FormatWin32Error(L"Verificar cliente em execução", scan.code);
      break;
    case Failure::kImageName:
      error = FormatWin32Error(L"Ler caminho do cliente em execução", scan.code);
      break;
    case Failure::kEnumeration:
      error = FormatWin32Error(L"Finalizar enumeração de processos", scan.code);
      break;
  }
  return false;
}

}  // namespace lumvik::launcher
