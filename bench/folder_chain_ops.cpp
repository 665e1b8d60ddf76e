// The least folder work an update of a file many levels deep must do while its rebuilt copy and
// the replaced file lie at their paths under the work folders ("stage" and "backup"): one chain
// of folders made and taken apart, done the cheapest way there is where every open costs in
// proportion to the depth of its path. Each level is made at shallow depth and moved under the
// next one up (create + move); the chain is taken apart by moving the one child of the top up
// beside it and removing the emptied top (move + remove). Nothing is checked or listed, so an
// update cannot do less. Prints "<seconds to make> <seconds to remove>" for one chain.
//   folder_chain_ops <empty scratch folder> <levels>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: folder_chain_ops <empty scratch folder> <levels>\n");
    return 2;
  }
  const std::wstring scratch = argv[1];
  const int levels = _wtoi(argv[2]);
  if (levels < 1) return 2;
  auto slot = [&](int i) { return scratch + L"\\t" + std::to_wstring(i); };

  // Bottom-up: slot i holds the chain of the i + 1 deepest levels.
  const auto made = std::chrono::steady_clock::now();
  if (!CreateDirectoryW(slot(0).c_str(), nullptr)) return 1;
  for (int i = 1; i < levels; ++i) {
    if (!CreateDirectoryW(slot(i).c_str(), nullptr)) return 1;
    if (!MoveFileExW(slot(i - 1).c_str(), (slot(i) + L"\\a").c_str(), 0)) return 1;
  }
  const double makeSeconds = SecondsSince(made);

  // Top-down: the top's one child moves up to a slot of its own, then the empty top goes.
  const auto removed = std::chrono::steady_clock::now();
  std::wstring top = slot(levels - 1);
  for (int i = 0; i < levels - 1; ++i) {
    const std::wstring next = scratch + L"\\h" + std::to_wstring(i);
    if (!MoveFileExW((top + L"\\a").c_str(), next.c_str(), 0)) return 1;
    if (!RemoveDirectoryW(top.c_str())) return 1;
    top = next;
  }
  if (!RemoveDirectoryW(top.c_str())) return 1;
  std::printf("%.6f %.6f\n", makeSeconds, SecondsSince(removed));
  return 0;
}
