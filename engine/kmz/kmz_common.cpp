// What KMZ writing needs whether or not this build can make archives: the
// scratch file the document goes to first, and the archive's name.

#include "gridpin/kmz.h"
#include "gridpin/paths.h"

namespace gridpin {

namespace {

class ScratchSink final : public ByteSink {
 public:
  ScratchSink(ScratchFile& part, std::uint64_t& written) : part_(part), written_(written) {}
  bool write(const char* data, std::size_t n) override {
    if (!part_.write(data, n)) return false;
    written_ += n;
    return true;
  }
  bool commit() override { return !part_.failure(); }
  void discard() override {}
  FileFailure failure() const override { return part_.failure(); }

 private:
  ScratchFile& part_;
  std::uint64_t& written_;
};

}  // namespace

std::unique_ptr<ByteSink> scratch_sink(ScratchFile& part, std::uint64_t& written) {
  return std::make_unique<ScratchSink>(part, written);
}

std::string kmz_path_for(const std::string& kml_path) {
  if (extension(kml_path) == ".kml") return kml_path.substr(0, kml_path.size() - 4) + ".kmz";
  return kml_path + ".kmz";
}

}  // namespace gridpin
