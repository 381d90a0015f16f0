/*
 * Builds the error values for unsupported requests and failed operations, one factory per kind,
 * each moving the caller's message into the result.
 */
#include "velmora/im_export/io_error.hpp"

#include <utility>

namespace velmora::im_export {

IoError IoError::unsupported(std::string message) {
    IoError error;
    error.kind = Kind::Unsupported;
    error.message = std::move(message);
    return error;
}

IoError IoError::failed(std::string message) {
    IoError error;
    error.kind = Kind::Failed;
    error.message = std::move(message);
    return error;
}

}  // namespace velmora::im_export
