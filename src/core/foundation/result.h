#pragma once
// One error convention for operations that can fail with a message for the person:
// `Result<T>` holds the value, or the message that says why there is none.

#include <QString>
#include <expected>
#include <utility>

namespace sonvale {

template <class T = void>
using Result = std::expected<T, QString>;

// `return failure(tr_text);` from a function returning any Result<T>.
inline std::unexpected<QString> failure(QString message) {
  return std::unexpected<QString>(std::move(message));
}

}  // namespace sonvale
