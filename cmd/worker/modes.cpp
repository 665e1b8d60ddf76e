#include "cmd/worker/modes.h"

namespace lumvik::worker {

Result<checkResult> checkPublication(const Context&, const options&) {
  return Error::New("verificação da publicação ainda não está disponível neste trabalhador");
}

Result<std::string> perform(const Context& ctx, const release::ProgressSink&, const options& o) {
  if (Error e = ctx.Err()) return e;
  return Error::New("modo " + o.mode + " ainda não está disponível neste trabalhador");
}

}  // namespace lumvik::worker
