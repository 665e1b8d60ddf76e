// Counting the GDI objects and GDI+ blocks a paint leaves behind. Wine reports no GDI object
// counts (GetGuiResources gives 0), so the free room of the process's GDI handle table is found
// by filling it once; GDI+ keeps its objects on the process heap, whose busy blocks are counted.
// A paint that leaks one object then shows as exactly one less room (or one more block) per paint
// after a few hundred paints, where waiting for the table to run out took twenty thousand.
#pragma once

#include <windows.h>

#include <vector>

namespace lumvik::launcher::testing {

// How many more GDI objects the process can make now.
inline int FreeGdiHandles() {
  std::vector<HGDIOBJ> made;
  made.reserve(70000);
  // Bounded, should a system have no limit at all.
  while (made.size() < 1000000) {
    HGDIOBJ brush = CreateSolidBrush(RGB(1, 2, 3));
    if (brush == nullptr) break;
    made.push_back(brush);
  }
  for (HGDIOBJ object : made) DeleteObject(object);
  return static_cast<int>(made.size());
}

// The busy blocks of the process heap (where GDI+ allocates its objects).
inline int BusyProcessHeapBlocks() {
  HANDLE heap = GetProcessHeap();
  if (!HeapLock(heap)) return -1;
  int busy = 0;
  PROCESS_HEAP_ENTRY entry{};
  while (HeapWalk(heap, &entry)) busy += (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0;
  HeapUnlock(heap);
  return busy;
}

// What paint() left behind over a number of calls, after warm-up calls that may fill caches.
struct LeftBehind {
  int gdiObjects = 0;
  int heapBlocks = 0;
};
template <class Paint>
LeftBehind LeftBehindBy(Paint&& paint, int paints) {
  for (int i = 0; i < 3; ++i) paint();
  const int freeBefore = FreeGdiHandles();
  const int blocksBefore = BusyProcessHeapBlocks();
  for (int i = 0; i < paints; ++i) paint();
  const int blocksAfter = BusyProcessHeapBlocks();
  return {freeBefore - FreeGdiHandles(), blocksAfter - blocksBefore};
}

}  // namespace lumvik::launcher::testing
