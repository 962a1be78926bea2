#include "update/update_zip.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

#include <zip.h>

#include "update/download_swap.h"

namespace vesk {
namespace {

std::string BaseName(const std::string& path) {
  auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

}  // namespace

Result<int64_t> ExtractProgramEntry(const std::string& zipPath, const std::string& exeName,
                                    const ProgramChunkWriter& write) {
  int err = 0;
  std::unique_ptr<zip_t, ZipCloser> z(zip_open(zipPath.c_str(), ZIP_RDONLY, &err));  // UTF-8 names
  if (!z) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, err);
    std::string msg = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    return Fail("không mở được gói nén cập nhật (.zip): " + msg);
  }
  // Only the program's own name: another program of the package (a helper, an uninstaller)
  // must never become the launcher.
  const std::string want = Lower(exeName);
  zip_int64_t n = zip_get_num_entries(z.get(), 0);
  zip_int64_t found = -1;
  zip_stat_t st;
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_init(&st);
    if (zip_stat_index(z.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) continue;
    std::string name = st.name;
    if (name.empty() || name.back() == '/') continue;
    if (Lower(BaseName(name)) == want) {
      found = i;
      break;
    }
  }
  if (found < 0) return Fail("không tìm thấy " + exeName + " bên trong gói .zip");
  zip_stat_init(&st);
  zip_stat_index(z.get(), static_cast<zip_uint64_t>(found), 0, &st);
  if ((st.valid & ZIP_STAT_SIZE) && st.size > static_cast<zip_uint64_t>(MAX_UPDATE_BYTES))
    return Fail("file " + exeName + " trong gói .zip quá lớn (" + std::to_string(st.size) + " bytes)");
  std::unique_ptr<zip_file_t, ZipFileCloser> f(zip_fopen_index(z.get(), static_cast<zip_uint64_t>(found), 0));
  if (!f) return Fail("không giải nén được " + exeName + ": " + zip_strerror(z.get()));
  std::vector<char> buf(1 << 16);
  int64_t total = 0;
  for (;;) {
    zip_int64_t got = zip_fread(f.get(), buf.data(), buf.size());
    if (got < 0) return Fail("lỗi giải nén " + exeName + ": " + zip_file_strerror(f.get()));
    if (got == 0) break;
    total += got;
    if (total > MAX_UPDATE_BYTES)
      return Fail("file " + exeName + " trong gói .zip quá lớn (hơn " + std::to_string(MAX_UPDATE_BYTES) + " bytes)");
    if (auto r = write(buf.data(), static_cast<size_t>(got)); !r) return Fail(r.error().message);
  }
  return total;
}

}  // namespace vesk
