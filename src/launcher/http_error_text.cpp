#include "launcher/http_error_text.h"

namespace vesk {

std::string HttpFailureText(httplib::Error error) {
  using E = httplib::Error;
  switch (error) {
    case E::Connection: return "không kết nối được";
    case E::ConnectionTimeout: return "không kết nối được (quá thời gian chờ)";
    case E::Read: return "không nhận được câu trả lời (mất kết nối hoặc quá thời gian chờ)";
    case E::Write: return "không gửi được dữ liệu (mất kết nối)";
    case E::SSLConnection: return "không lập được kết nối bảo mật (TLS)";
    case E::SSLLoadingCerts: return "không nạp được chứng chỉ gốc để kiểm tra kết nối bảo mật";
    case E::SSLServerVerification: return "chứng chỉ bảo mật của máy nhận không hợp lệ hoặc không được tin cậy";
    case E::Canceled: return "đã hủy";
    case E::ExceedRedirectCount: return "bị chuyển hướng quá nhiều lần";
    case E::BindIPAddress: return "không dùng được địa chỉ IP đã chọn";
    case E::Compression: return "lỗi giải nén dữ liệu";
    default: return "lỗi kết nối không rõ";
  }
}

}  // namespace vesk
