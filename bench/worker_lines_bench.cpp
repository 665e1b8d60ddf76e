// The launcher's handling of worker lines: a writer thread plays a recorded worker stream into a
// pipe, the launcher's reader thread posts the lines of each read to a message-only window, and
// its window procedure hands each line to HandleWorkerLine, as the main window does. Two
// passes: at full speed, then paced at a given rate. Each prints, per pass: lines written and handled, lines that
// arrived changed, wall time, the CPU time of the reader and the UI thread (the process's minus
// the writer's), that of the UI thread alone, and the longest delay from a line's write to the
// end of its handling. "<pass>_begin" and "<pass>_end" mark the pass for the driver, which
// samples the wineserver's CPU time there.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/figures.h"
#include "launcher/core/child_text.h"
#include "launcher/core/window_services.h"
#include "launcher/core/worker_output_reader.h"
#include "launcher/core/worker_run_state.h"

namespace {

using namespace lumvik::launcher;
using lumvik::bench::Figure;
using lumvik::bench::Now;

[[noreturn]] void Die(const char* what) { lumvik::bench::Die("worker_lines_bench", what); }

double Seconds(const FILETIME& t) {
  ULARGE_INTEGER v{{t.dwLowDateTime, t.dwHighDateTime}};
  return static_cast<double>(v.QuadPart) / 1e7;
}

double ProcessCpu() {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) Die("GetProcessTimes");
  return Seconds(kernel) + Seconds(user);
}

double ThreadCpu() {
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) Die("GetThreadTimes");
  return Seconds(kernel) + Seconds(user);
}

// The window's text table as the status areas use it: a lookup per phase text.
class BenchWindowServices : public WindowServices {
 public:
  void ShowOperationError(const std::wstring&) override {}
  void LayoutControls() override {}
  void InvalidateStatusAreas() override {}
  void UpdateMainActionText() override {}
  std::wstring Text(std::wstring_view key) override {
    auto it = texts.find(std::wstring(key));
    return it != texts.end() ? it->second : std::wstring(key);
  }
  HWND MainWindowHandle() override { return hwnd; }
  HWND hwnd = nullptr;
  std::map<std::wstring, std::wstring> texts = {
      {L"checking", L"Checking files"}, {L"transfer", L"Downloading"},
      {L"downloading", L"Downloading"}, {L"applying", L"Applying"},
      {L"finalizing", L"Finalizing"},   {L"preparing", L"Preparing"},
      {L"completed", L"Completed"},     {L"downloaded", L"downloaded"},
      {L"files", L"files"},             {L"pause", L"Pause"}, {L"cancel", L"Cancel"}};
};

struct Pass {
  const std::vector<std::string>* stream = nullptr;  // lines with their LF
  const std::vector<std::wstring>* expected = nullptr;
  size_t count = 0;
  double rate = 0;  // lines per second; 0: as fast as the pipe takes them
  HANDLE writeEnd = nullptr;
  std::vector<double> writeTimes;
  double writerCpu = 0;
  size_t handled = 0;
  size_t changed = 0;
  double maxDelay = 0;
  bool exited = false;
};

Pass* current = nullptr;

DWORD WINAPI Writer(LPVOID raw) {
  Pass& pass = *static_cast<Pass*>(raw);
  const double cpuStart = ThreadCpu();
  const double start = Now();
  for (size_t i = 0; i < pass.count; ++i) {
    if (pass.rate > 0) {
      double wait = start + static_cast<double>(i) / pass.rate - Now();
      if (wait > 0) Sleep(static_cast<DWORD>(wait * 1000));
    }
    const std::string& line = (*pass.stream)[i % pass.stream->size()];
    pass.writeTimes[i] = Now();
    DWORD wrote = 0;
    if (!WriteFile(pass.writeEnd, line.data(), static_cast<DWORD>(line.size()), &wrote, nullptr)) break;
  }
  CloseHandle(pass.writeEnd);
  pass.writerCpu = ThreadCpu() - cpuStart;
  return 0;
}

LRESULT CALLBACK Procedure(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_WORKER_LINE && current != nullptr) {
    auto* batch = reinterpret_cast<WorkerLineBatch*>(lp);
    Pass& pass = *current;
    for (const std::wstring& line : *batch) {
      HandleWorkerLine(line);
      if (pass.handled < pass.count) {
        if (line != (*pass.expected)[pass.handled % pass.expected->size()]) ++pass.changed;
        double delay = Now() - pass.writeTimes[pass.handled];
        if (delay > pass.maxDelay) pass.maxDelay = delay;
      }
      ++pass.handled;
    }
    delete batch;
    return 0;
  }
  if (msg == WM_WORKER_EXITED && current != nullptr) {
    current->exited = true;
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

void RunPass(const char* name, Pass& pass, HWND window) {
  pass.writeTimes.assign(pass.count, 0);
  HANDLE readEnd = nullptr;
  if (!CreatePipe(&readEnd, &pass.writeEnd, nullptr, 0)) Die("CreatePipe");
  workerRun = WorkerRunState{};
  workerRun.running = true;
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  workerRun.pauseFlagPath = std::wstring(temp) + L"lumvik-bench-lines-pause.flag";
  current = &pass;

  Figure((std::string(name) + "_begin").c_str(), 0);  // the driver samples the wineserver here
  const double uiStart = ThreadCpu();
  const double cpuStart = ProcessCpu();
  const double start = Now();
  HANDLE writer = CreateThread(nullptr, 0, Writer, &pass, 0, nullptr);
  if (writer == nullptr) Die("CreateThread (writer)");
  // The reader waits for the writer's end as it waits for the worker's.
  auto* args = new WorkerReaderArgs{readEnd, writer, window, PostMessageW};
  HANDLE reader = CreateThread(nullptr, 0, WorkerOutputReader, args, 0, nullptr);
  if (reader == nullptr) Die("CreateThread (reader)");
  MSG msg;
  while (!pass.exited && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  WaitForSingleObject(reader, INFINITE);
  const double seconds = Now() - start;
  const double cpu = ProcessCpu() - cpuStart - pass.writerCpu;
  const double ui = ThreadCpu() - uiStart;
  CloseHandle(reader);
  CloseHandle(writer);
  current = nullptr;

  auto figure = [&](const char* what, double value) {
    Figure((std::string(name) + "_" + what).c_str(), value);
  };
  figure("lines", static_cast<double>(pass.count));
  figure("handled", static_cast<double>(pass.handled));
  figure("changed", static_cast<double>(pass.changed));
  figure("seconds", seconds);
  figure("cpu_seconds", cpu);
  figure("ui_cpu_seconds", ui);
  figure("max_delay", pass.maxDelay);
  figure("end", 0);
}

std::vector<std::string> ReadStream(const wchar_t* path) {
  HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) Die("cannot open the recorded stream");
  std::string all;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) all.append(buffer, got);
  CloseHandle(h);
  std::vector<std::string> lines;
  size_t begin = 0;
  for (size_t lf; (lf = all.find('\n', begin)) != std::string::npos; begin = lf + 1) {
    lines.push_back(all.substr(begin, lf - begin + 1));
  }
  if (lines.empty()) Die("the recorded stream holds no line");
  return lines;
}

}  // namespace

// worker_lines_bench <recorded stream> <full-speed lines> <paced rate, lines/s> <paced seconds>
int wmain(int argc, wchar_t** argv) {
  if (argc != 5) Die("usage: worker_lines_bench STREAM FULL-LINES RATE SECONDS");
  std::setvbuf(stdout, nullptr, _IONBF, 0);  // the driver reads each figure as it comes
  const std::vector<std::string> stream = ReadStream(argv[1]);
  std::vector<std::wstring> expected;
  for (const std::string& line : stream) expected.push_back(Utf8ToWide(line.substr(0, line.size() - 1)));

  BenchWindowServices services;
  SetWindowServices(&services);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = Procedure;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"LumvikBenchWorkerLines";
  if (!RegisterClassExW(&wc)) Die("RegisterClassExW");
  HWND window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                wc.hInstance, nullptr);
  if (window == nullptr) Die("CreateWindowExW");
  services.hwnd = window;

  Figure("stream_lines", static_cast<double>(stream.size()));
  Pass full;
  full.stream = &stream;
  full.expected = &expected;
  full.count = static_cast<size_t>(_wtoi(argv[2]));
  RunPass("full", full, window);

  Pass paced;
  paced.stream = &stream;
  paced.expected = &expected;
  paced.rate = _wtof(argv[3]);
  paced.count = static_cast<size_t>(paced.rate * _wtof(argv[4]));
  if (paced.count == 0) paced.count = 1;
  RunPass("paced", paced, window);

  DestroyWindow(window);
  SetWindowServices(nullptr);
  return 0;
}
