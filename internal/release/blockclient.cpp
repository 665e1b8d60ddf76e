#include "internal/release/engine.h"

namespace lumvik::release {

namespace {

class unavailableHost : public BlockSource {
 public:
  Result<std::string> Fetch(const Context&, std::string_view, std::int64_t) override {
    return Error::New("download de blocos ainda não está disponível neste trabalhador");
  }
};

}  // namespace

std::unique_ptr<BlockSource> hostBlocks(const Url&) { return std::make_unique<unavailableHost>(); }

}  // namespace lumvik::release
