#pragma once
// The package's transfer, the same on every system: one GET within the size cap and the
// deadline, the bytes handed on in large pieces, then the size limits and the signed digest.
#include <functional>
#include <string_view>

#include "core/result.h"
#include "update/download_swap.h"
#include "update/update_http.h"

namespace vesk {

// Downloads `pkg` from `url` into `write`; yields the byte count once it matches the manifest's
// size and digest. Error texts are those the update page shows; `write` gives its own reason,
// which follows "lỗi ghi file cập nhật: ".
Result<int64_t> DownloadPackage(const UpdateUrl& url, const UpdatePackage& pkg, const SwapOptions& opt,
                                const std::function<Result<void>(std::string_view)>& write);

}  // namespace vesk
