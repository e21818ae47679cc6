#include "core/foundation/json_io.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "platform/platform.h"

namespace sonvale::json {

namespace {

constexpr char kBigIntegerMarker = '\xFF';
// Encoding is checked up front with a fast scan; the parser's own (slow) check runs only to
// find the position of an encoding error.
constexpr unsigned kParseFlags =
    rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseNanAndInfFlag;
constexpr unsigned kValidatingFlags = kParseFlags | rapidjson::kParseValidateEncodingFlag;

bool is_integer_text(std::string_view s) {
  for (char c : s)
    if (c == '.' || c == 'e' || c == 'E') return false;
  return true;
}

double real_from_text(std::string_view s) {
  if (s == "NaN" || s == "-NaN") return std::numeric_limits<double>::quiet_NaN();
  if (s.find('I') != std::string_view::npos)
    return s.front() == '-' ? -std::numeric_limits<double>::infinity()
                            : std::numeric_limits<double>::infinity();
  double d = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
  if (ec == std::errc::result_out_of_range) {
    // Too large becomes infinity, too small becomes zero, as other JSON readers do.
    const auto e = s.find_first_of("eE");
    const bool negative = s.front() == '-';
    const bool tiny = e != std::string_view::npos && s.substr(e + 1).starts_with('-');
    if (tiny) return negative ? -0.0 : 0.0;
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  (void)ptr;
  return d;
}

// Forwards every event to the document, turns raw number text into exact values, stops the
// (recursive) parser before it nests deeper than kMaxDepth and lays the document out as
// `ParseOptions` asks. The target is a document, or anything with a document's handler calls.
template <class Target>
class EventHandler {
 public:
  EventHandler(Target& doc, const ParseOptions& options) : doc_(doc), options_(options) {}

  bool too_deep = false;

  bool Null() { return doc_.Null(); }
  bool Bool(bool b) { return doc_.Bool(b); }
  bool Int(int i) { return doc_.Int(i); }
  bool Uint(unsigned u) { return doc_.Uint(u); }
  bool Int64(int64_t i) { return doc_.Int64(i); }
  bool Uint64(uint64_t u) { return doc_.Uint64(u); }
  bool Double(double d) { return doc_.Double(d); }
  bool String(const char* s, rapidjson::SizeType n, bool copy) { return doc_.String(s, n, copy); }
  bool Key(const char* s, rapidjson::SizeType n, bool copy) {
    if (in_record()) note_member(s, n);
    if (copy && options_.intern_keys && n > kInlineTextChars)
      return doc_.Key(interned(s, n), n, false);
    return doc_.Key(s, n, copy);
  }
  bool StartObject() {
    if (!enter('o')) return false;
    if (in_record()) present_ = 0;
    return doc_.StartObject();
  }
  bool EndObject(rapidjson::SizeType n) {
    if (in_record()) n += add_placeholders();
    open_.pop_back();
    return doc_.EndObject(n);
  }
  bool StartArray() { return enter('a') && doc_.StartArray(); }
  bool EndArray(rapidjson::SizeType n) {
    open_.pop_back();
    return doc_.EndArray(n);
  }

  bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
    const std::string_view t(s, n);
    if (!is_integer_text(t) || t.find_first_of("IN") != std::string_view::npos)
      return doc_.Double(real_from_text(t));
    int64_t i = 0;
    if (auto r = std::from_chars(t.data(), t.data() + t.size(), i); r.ec == std::errc())
      return doc_.Int64(i);
    uint64_t u = 0;
    if (auto r = std::from_chars(t.data(), t.data() + t.size(), u); r.ec == std::errc())
      return doc_.Uint64(u);
    std::string marked(1, kBigIntegerMarker);
    marked.append(t);
    return doc_.String(marked.data(), rapidjson::SizeType(marked.size()), true);
  }

 private:
  bool enter(char kind) {
    too_deep = open_.size() >= std::size_t(kMaxDepth);
    if (!too_deep) open_.push_back(kind);
    return !too_deep;
  }
  // Inside an object of an array that is a member of the root object.
  bool in_record() const {
    return open_.size() == 3 && open_[0] == 'o' && open_[1] == 'a' && open_[2] == 'o' &&
           !options_.record_placeholders.empty();
  }
  void note_member(const char* s, rapidjson::SizeType n) {
    const std::string_view key(s, n);
    for (std::size_t i = 0; i < options_.record_placeholders.size(); ++i)
      if (key == options_.record_placeholders[i]) present_ |= std::uint64_t(1) << i;
  }
  rapidjson::SizeType add_placeholders() {
    rapidjson::SizeType added = 0;
    for (std::size_t i = 0; i < options_.record_placeholders.size(); ++i) {
      if (present_ & (std::uint64_t(1) << i)) continue;
      const char* name = options_.record_placeholders[i];
      doc_.Key(name, rapidjson::SizeType(std::strlen(name)), false);
      doc_.Null();
      ++added;
    }
    return added;
  }
  // A name too long to sit in the value itself is stored once in the pool and shared.
  const char* interned(const char* s, rapidjson::SizeType n) {
    const std::string_view key(s, n);
    auto it = names_.find(key);
    if (it == names_.end()) {
      char* copy = static_cast<char*>(doc_.GetAllocator().Malloc(n + 1));
      std::memcpy(copy, s, n);
      copy[n] = '\0';
      it = names_.emplace(std::string_view(copy, n), copy).first;
    }
    return it->second;
  }

  Target& doc_;
  const ParseOptions& options_;
  std::string open_;           // 'o' or 'a' for each container still open, outermost first
  std::uint64_t present_ = 0;  // which placeholders the record being read holds itself
  std::unordered_map<std::string_view, const char*> names_;
};

using DocumentHandler = EventHandler<Document>;

void position_of(std::string_view text, std::size_t offset, int& line, int& column) {
  line = 1;
  column = 1;
  const std::size_t end = std::min(offset, text.size());
  for (std::size_t i = 0; i < end; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
}

struct StreamResult {
  rapidjson::ParseResult result;
  bool too_deep = false;
};

template <unsigned flags, typename Stream>
StreamResult parse_stream(Stream& stream, Document& doc, const ParseOptions& options = {}) {
  rapidjson::Reader reader;
  StreamResult out;
  auto generator = [&](Document& d) {
    DocumentHandler handler(d, options);
    out.result = reader.Parse<flags>(stream, handler);
    out.too_deep = handler.too_deep;
    return !out.result.IsError();
  };
  doc.SetNull();
  doc.Populate(generator);
  return out;
}

ParseError error_of(const StreamResult& parsed, std::string_view text, Document& doc) {
  ParseError error;
  const rapidjson::ParseResult& result = parsed.result;
  if (!result.IsError()) return error;
  doc.SetNull();
  error.failed = true;
  error.offset = result.Offset();
  error.reason = parsed.too_deep ? QStringLiteral("Nesting deeper than %1 levels.").arg(kMaxDepth)
                                 : QString::fromUtf8(rapidjson::GetParseError_En(result.Code()));
  position_of(text, error.offset, error.line, error.column);
  return error;
}

bool valid_utf8(std::string_view text) {
  return QByteArrayView(text.data(), qsizetype(text.size())).isValidUtf8();
}

std::string_view without_bom(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return text;
}

int hex4(std::string_view s, std::size_t at) {
  if (at + 4 > s.size()) return -1;
  int value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = s[i];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

bool is_high_surrogate(int code) { return code >= 0xD800 && code <= 0xDBFF; }
bool is_surrogate(int code) { return code >= 0xD800 && code <= 0xDFFF; }

// Python's json reads and writes lone surrogate escapes ("\ud800" without its partner), which
// are not valid UTF-16 and which the parser refuses. The text is given them as raw bytes of
// generalised UTF-8 instead (six bytes become three), which the parser keeps as they are and
// the writer turns back into the escape. `removed_at` receives the positions in `out` where
// three bytes went, to report errors at their place in the original text.
void keep_lone_surrogates(std::string_view in, std::string& out,
                          std::vector<std::size_t>& removed_at) {
  out.clear();
  out.reserve(in.size());
  bool in_string = false;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (c == '"') in_string = !in_string;
    if (!in_string || c != '\\' || i + 1 >= in.size()) {
      out.push_back(c);
      continue;
    }
    const int code = in[i + 1] == 'u' ? hex4(in, i + 2) : -1;
    const bool paired = is_high_surrogate(code) && i + 8 <= in.size() && in[i + 6] == '\\' &&
                        in[i + 7] == 'u' && hex4(in, i + 8) >= 0xDC00 && hex4(in, i + 8) <= 0xDFFF;
    if (!is_surrogate(code) || paired) {
      const std::size_t n = paired ? 12 : 2;  // an escape is copied whole
      out.append(in.substr(i, n));
      i += n - 1;
      continue;
    }
    removed_at.push_back(out.size());
    out.push_back(char(0xE0 | (code >> 12)));
    out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(char(0x80 | (code & 0x3F)));
    i += 5;
  }
}

bool may_hold_surrogate_escapes(std::string_view text) {
  for (std::size_t at = text.find("\\u"); at != std::string_view::npos;
       at = text.find("\\u", at + 2))
    if (at + 2 < text.size() && (text[at + 2] == 'd' || text[at + 2] == 'D')) return true;
  return false;
}

}  // namespace

ParseError parse(std::string_view text, Document& doc, const ParseOptions& options) {
  text = without_bom(text);
  rapidjson::MemoryStream stream(text.data(), text.size());
  if (!valid_utf8(text))
    return error_of(parse_stream<kValidatingFlags>(stream, doc, options), text, doc);
  StreamResult parsed = parse_stream<kParseFlags>(stream, doc, options);
  if (parsed.result.Code() != rapidjson::kParseErrorStringUnicodeSurrogateInvalid)
    return error_of(parsed, text, doc);
  std::string kept;
  std::vector<std::size_t> removed_at;
  keep_lone_surrogates(text, kept, removed_at);
  rapidjson::MemoryStream again(kept.data(), kept.size());
  parsed = parse_stream<kParseFlags>(again, doc, options);
  if (parsed.result.IsError()) {
    const std::size_t offset = parsed.result.Offset();
    const auto before =
        std::lower_bound(removed_at.begin(), removed_at.end(), offset) - removed_at.begin();
    parsed.result.Set(parsed.result.Code(), offset + 3 * std::size_t(before));
  }
  return error_of(parsed, text, doc);
}

// Parses the buffer in place: strings of the document point into it, so the buffer must live
// as long as the document. Much faster for large files than copying every string.
ParseError parse_in_place(QByteArray& buffer, Document& doc) {
  const std::string_view text = without_bom({buffer.constData(), std::size_t(buffer.size())});
  // Invalid text and text with NUL bytes (where the in-place reader would stop) take the
  // copying path, which also gives exact error positions.
  if (!valid_utf8(text) || std::memchr(text.data(), 0, text.size())) return parse(text, doc);
  // The in-place parser leaves no clean text to fix lone surrogates in after it failed on one.
  if (may_hold_surrogate_escapes(text)) {
    std::string kept;
    std::vector<std::size_t> removed_at;
    keep_lone_surrogates(text, kept, removed_at);
    if (!removed_at.empty()) buffer = QByteArray(kept.data(), qsizetype(kept.size()));
  }
  const qsizetype skipped = buffer.startsWith("\xEF\xBB\xBF") ? 3 : 0;
  char* begin = buffer.data() + skipped;
  rapidjson::InsituStringStream stream(begin);
  const auto parsed = parse_stream<kParseFlags | rapidjson::kParseInsituFlag>(stream, doc);
  if (!parsed.result.IsError()) return {};
  // The buffer has changed under the parser; the error is reported from a clean read.
  doc.SetNull();
  return {true, parsed.result.Offset(), 0, 0, {}};
}

namespace {

ReadResult unreadable(QString detail) {
  ReadResult result;
  result.status = ReadStatus::Unreadable;
  result.detail = std::move(detail);
  return result;
}

QString too_large(qint64 max_bytes) {
  return QStringLiteral("larger than %1 bytes").arg(max_bytes);
}

// Opens `path` as a regular file of at most `max_bytes` into `file`; the reason when it cannot.
std::optional<ReadResult> open_within(const QString& path, QFile& file, qint64& size,
                                      qint64 max_bytes) {
  QString error;
  const int fd = platform::open_regular_file(path, size, error);
  if (fd < 0) return unreadable(error);
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
    return unreadable(file.errorString());
  if (size > max_bytes) return unreadable(too_large(max_bytes));
  return std::nullopt;
}

ReadResult read_bytes(const QString& path, QByteArray& bytes, qint64 max_bytes) {
  bytes.clear();
  if (!QFileInfo::exists(path)) return {ReadStatus::Missing, {}, {}, 0};
  qint64 size = 0;
  QFile file;
  if (auto refused = open_within(path, file, size, max_bytes)) return *refused;
  // Exactly the file's size: QIODevice::read(size) rounds the buffer up to the next power of
  // two, and a catalog keeps its buffer for as long as it is loaded (its strings point into it).
  bytes = QByteArray(qsizetype(size), Qt::Uninitialized);
  qint64 got = 0;
  while (got < size) {
    const qint64 n = file.read(bytes.data() + got, size - got);
    if (n <= 0) break;
    got += n;
  }
  bytes.truncate(qsizetype(got));
  // A file that grows while it is read is still cut off at the limit.
  for (QByteArray more; !(more = file.read(1 << 16)).isEmpty();) {
    bytes += more;
    if (bytes.size() > max_bytes) {
      bytes.clear();
      return unreadable(too_large(max_bytes));
    }
  }
  if (file.error() != QFileDevice::NoError) return unreadable(file.errorString());
  return {ReadStatus::Ok, {}, {}, bytes.size()};
}

// Files from this size on are parsed as they are read, a block at a time, instead of holding
// the whole text next to the document being built.
constexpr qint64 kStreamFromBytes = qint64(4) << 20;
constexpr std::size_t kStreamBlock = std::size_t(1) << 20;

// Length of the UTF-8 sequence a lead byte starts (1 for anything else).
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// A RapidJSON input stream over an open file that checks the encoding block by block (a
// sequence cut by a block's end is checked with the next block) and stops, as at the text's
// end, at the first invalid byte, at a read error and beyond `max_bytes`.
class FileBlockStream {
 public:
  using Ch = char;
  FileBlockStream(QFile& file, qint64 max_bytes) : file_(file), max_bytes_(max_bytes) {
    buffer_.resize(kStreamBlock + 1);
    current_ = last_ = buffer_.data();
    *current_ = '\0';
    read_block();
    if (!stopped_ &&
        std::string_view(current_, std::size_t(last_ - current_)).starts_with("\xEF\xBB\xBF"))
      current_ += 3;
  }

  Ch Peek() const { return *current_; }
  Ch Take() {
    const Ch c = *current_;
    if (current_ < last_) ++current_;
    if (current_ == last_ && !stopped_) read_block();
    return c;
  }
  std::size_t Tell() const { return std::size_t(consumed_ + (current_ - buffer_.data())); }
  // Output is not supported: the stream is only read.
  Ch* PutBegin() { return nullptr; }
  void Put(Ch) {}
  void Flush() {}
  std::size_t PutEnd(Ch*) { return 0; }

  bool invalid_utf8 = false;
  bool too_large = false;
  QString read_error;
  qint64 bytes() const { return total_; }

 private:
  // Reads the next block; the end of the text, or a reason to stop, is a NUL after the last byte.
  void read_block() {
    consumed_ += current_ - buffer_.data();
    const qint64 n = file_.read(buffer_.data(), qint64(kStreamBlock));
    const std::size_t got = n > 0 ? std::size_t(n) : 0;
    total_ += qint64(got);
    if (n < 0) read_error = file_.errorString();
    if (total_ > max_bytes_) too_large = true;
    std::size_t valid = check_encoding(got, got == 0);
    if (valid < got) invalid_utf8 = true;
    stopped_ = got == 0 || !read_error.isEmpty() || too_large || invalid_utf8;
    if (too_large || !read_error.isEmpty()) valid = 0;
    current_ = buffer_.data();
    last_ = current_ + valid;
    *last_ = '\0';
  }

  // How many of the block's first `got` bytes are valid so far; a sequence cut at the block's
  // end is kept for the next block (at the last block it is invalid).
  std::size_t check_encoding(std::size_t got, bool last) {
    const char* data = buffer_.data();
    std::size_t from = 0;
    if (!carry_.empty()) {
      const std::size_t need =
          sequence_length(static_cast<unsigned char>(carry_[0])) - carry_.size();
      if (got < need) return 0;
      std::string joined = carry_ + std::string(data, need);
      carry_.clear();
      if (!valid_utf8(joined)) return 0;
      from = need;
    }
    std::size_t cut = got;
    if (!last) {
      for (std::size_t k = 1; k <= 3 && k <= got - from; ++k) {
        const auto b = static_cast<unsigned char>(data[got - k]);
        if ((b & 0xC0) == 0x80) continue;
        if (sequence_length(b) > k) cut = got - k;
        break;
      }
    }
    if (!valid_utf8({data + from, cut - from})) return 0;
    carry_.assign(data + cut, got - cut);
    return got;
  }

  QFile& file_;
  qint64 max_bytes_;
  std::vector<char> buffer_;
  char* current_ = nullptr;
  char* last_ = nullptr;
  qint64 consumed_ = 0;
  qint64 total_ = 0;
  bool stopped_ = false;
  std::string carry_;  // the start of a sequence cut by the block's end
};

// Parses a large file as it is read. Nothing when the text needs the whole-text path: invalid
// encoding, lone surrogate escapes and every other error, which that path reports with its
// position.
std::optional<ReadResult> read_streaming(QFile& file, Document& doc, qint64 max_bytes,
                                         const ParseOptions& options) {
  FileBlockStream stream(file, max_bytes);
  const StreamResult parsed = parse_stream<kParseFlags>(stream, doc, options);
  if (stream.too_large) return unreadable(too_large(max_bytes));
  if (!stream.read_error.isEmpty()) return unreadable(stream.read_error);
  if (parsed.result.IsError() || stream.invalid_utf8) {
    doc.SetNull();
    return std::nullopt;
  }
  return ReadResult{ReadStatus::Ok, {}, {}, stream.bytes()};
}

void describe_error(ReadResult& result) {
  result.status = ReadStatus::Invalid;
  result.detail = QStringLiteral("line %1, column %2 (byte %3): %4")
                      .arg(result.error.line)
                      .arg(result.error.column)
                      .arg(qulonglong(result.error.offset))
                      .arg(result.error.reason);
}

}  // namespace

ReadResult read_file(const QString& path, Document& doc, qint64 max_bytes,
                     const ParseOptions& options) {
  doc.SetNull();
  if (QFileInfo(path).size() >= kStreamFromBytes) {
    qint64 size = 0;
    QFile file;
    if (auto refused = open_within(path, file, size, max_bytes)) return *refused;
    if (auto streamed = read_streaming(file, doc, max_bytes, options)) return *streamed;
  }
  QByteArray bytes;
  ReadResult result = read_bytes(path, bytes, max_bytes);
  if (result.status != ReadStatus::Ok) return result;
  result.error =
      parse(std::string_view(bytes.constData(), std::size_t(bytes.size())), doc, options);
  if (result.error.failed) describe_error(result);
  return result;
}

namespace {

// The target of a read that builds the root object's members except one array, whose entries
// it builds one at a time and hands on. Values are built as a document builds them: pushed on a
// stack, and a container takes its members off the stack when it closes.
class EntrySplitter {
 public:
  EntrySplitter(Document& rest, std::string_view array_name, const EntrySink& sink)
      : rest_(rest), array_name_(array_name), sink_(sink) {}

  bool stopped = false;  // the sink refused an entry
  bool not_object = false;

  Allocator& GetAllocator() { return in_entries_ ? scratch_ : rest_.GetAllocator(); }
  bool Null() { return push(Value()); }
  bool Bool(bool b) { return push(Value(b)); }
  bool Int(int i) { return push(Value(i)); }
  bool Uint(unsigned u) { return push(Value(u)); }
  bool Int64(int64_t i) { return push(Value(i)); }
  bool Uint64(uint64_t u) { return push(Value(u)); }
  bool Double(double d) { return push(Value(d)); }
  bool String(const char* s, rapidjson::SizeType n, bool copy) {
    return push(copy ? Value(s, n, GetAllocator()) : Value(rapidjson::StringRef(s, n)));
  }
  bool Key(const char* s, rapidjson::SizeType n, bool copy) {
    if (open_.size() == 1) root_key_.assign(s, n);
    return String(s, n, copy);
  }
  bool StartObject() {
    open_.push_back(false);
    return true;
  }
  bool EndObject(rapidjson::SizeType n) {
    Value object(rapidjson::kObjectType);
    const std::size_t first = stack_.size() - 2 * std::size_t(n);
    for (std::size_t i = first; i < stack_.size(); i += 2)
      object.AddMember(stack_[i], stack_[i + 1], GetAllocator());
    stack_.resize(first);
    open_.pop_back();
    return push(std::move(object));
  }
  bool StartArray() {
    if (open_.empty()) not_object = true;
    const bool entries = open_.size() == 1 && root_key_ == array_name_ && !entries_seen_;
    entries_seen_ = entries_seen_ || entries;
    in_entries_ = in_entries_ || entries;
    open_.push_back(entries);
    return !not_object;
  }
  bool EndArray(rapidjson::SizeType n) {
    const bool entries = open_.back();
    open_.pop_back();
    if (entries) {
      in_entries_ = false;
      return push(Value(rapidjson::kArrayType));  // kept in its place, empty
    }
    Value array(rapidjson::kArrayType);
    array.Reserve(n, GetAllocator());
    const std::size_t first = stack_.size() - std::size_t(n);
    for (std::size_t i = first; i < stack_.size(); ++i) array.PushBack(stack_[i], GetAllocator());
    stack_.resize(first);
    return push(std::move(array));
  }

  // The root, once the read is done.
  void finish() {
    if (stack_.size() == 1 && stack_.back().IsObject())
      static_cast<Value&>(rest_).Swap(stack_.back());
  }

 private:
  bool push(Value value) {
    if (open_.empty() && !value.IsObject()) {
      not_object = true;
      return false;
    }
    if (in_entries_ && open_.size() == 2) {
      // An entry is whole: hand it on, then its memory is reused for the next.
      stopped = !sink_(value);
      value.SetNull();
      scratch_.Clear();
      return !stopped;
    }
    stack_.push_back(std::move(value));
    return true;
  }

  Document& rest_;
  std::string_view array_name_;
  const EntrySink& sink_;
  Allocator scratch_;
  std::vector<Value> stack_;
  std::vector<bool> open_;  // per open container: whether it is the array of entries
  std::string root_key_;
  bool entries_seen_ = false;
  bool in_entries_ = false;
};

}  // namespace

ReadResult read_object_entries(const QString& path, std::string_view array_name, Document& rest,
                               const EntrySink& entry, const ParseOptions& options) {
  rest.SetObject();
  if (!QFileInfo::exists(path)) return {ReadStatus::Missing, {}, {}, 0};
  qint64 size = 0;
  QString error;
  const int fd = platform::open_regular_file(path, size, error);
  if (fd < 0) return unreadable(error);
  QFile file;
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
    return unreadable(file.errorString());
  FileBlockStream stream(file, kMaxFileBytes);
  EntrySplitter splitter(rest, array_name, entry);
  EventHandler<EntrySplitter> handler(splitter, options);
  rapidjson::Reader reader;
  const rapidjson::ParseResult parsed = reader.Parse<kParseFlags>(stream, handler);
  if (stream.too_large) return unreadable(too_large(kMaxFileBytes));
  if (!stream.read_error.isEmpty()) return unreadable(stream.read_error);
  ReadResult result{ReadStatus::Ok, {}, {}, stream.bytes()};
  if (parsed.IsError() || stream.invalid_utf8 || splitter.not_object) {
    rest.SetObject();
    result.status = ReadStatus::Invalid;
    result.detail = splitter.stopped      ? QStringLiteral("stopped at an entry")
                    : splitter.not_object ? QStringLiteral("the file does not hold a JSON object")
                                          : QStringLiteral("not readable as a stream");
    return result;
  }
  splitter.finish();
  return result;
}

ReadResult read_object_file(const QString& path, Document& doc, qint64 max_bytes) {
  ReadResult result = read_file(path, doc, max_bytes);
  if (result.status == ReadStatus::Ok && !doc.IsObject()) {
    doc.SetNull();
    result.status = ReadStatus::Invalid;
    result.detail =
        QStringLiteral("line 1, column 1 (byte 0): the file does not hold a JSON object");
  }
  return result;
}

ReadResult read_file_in_place(const QString& path, Document& doc, QByteArray& buffer) {
  doc.SetNull();
  ReadResult result = read_bytes(path, buffer, kMaxFileBytes);
  if (result.status != ReadStatus::Ok) return result;
  result.error = parse_in_place(buffer, doc);
  if (result.error.failed) {
    // The clean read gives the error's position and reason.
    buffer.clear();
    return read_file(path, doc);
  }
  return result;
}

bool is_big_integer(const Value& value) {
  return value.IsString() && value.GetStringLength() > 1 &&
         value.GetString()[0] == kBigIntegerMarker;
}

std::string_view big_integer_text(const Value& value) {
  if (!is_big_integer(value)) return {};
  return std::string_view(value.GetString() + 1, value.GetStringLength() - 1);
}

Value make_big_integer(std::string_view digits, Allocator& allocator) {
  std::string marked(1, kBigIntegerMarker);
  marked.append(digits);
  return Value(marked.data(), rapidjson::SizeType(marked.size()), allocator);
}

const Value* member(const Value& object, std::string_view key) {
  if (!object.IsObject()) return nullptr;
  for (const auto& m : object.GetObject())
    if (std::string_view(m.name.GetString(), m.name.GetStringLength()) == key) return &m.value;
  return nullptr;
}

Value* member(Value& object, std::string_view key) {
  return const_cast<Value*>(member(static_cast<const Value&>(object), key));
}

void set_member(Value& object, std::string_view key, Value value, Allocator& allocator) {
  if (Value* existing = member(object, key)) {
    *existing = std::move(value);
    return;
  }
  object.AddMember(Value(key.data(), rapidjson::SizeType(key.size()), allocator), value, allocator);
}

bool remove_member(Value& object, std::string_view key) {
  if (!object.IsObject()) return false;
  for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it) {
    if (std::string_view(it->name.GetString(), it->name.GetStringLength()) == key) {
      object.EraseMember(it);
      return true;
    }
  }
  return false;
}

std::string_view text(const Value& value) {
  if (!value.IsString() || is_big_integer(value)) return {};
  return std::string_view(value.GetString(), value.GetStringLength());
}

std::string_view text_member(const Value& object, std::string_view key) {
  const Value* v = member(object, key);
  return v ? text(*v) : std::string_view{};
}

std::optional<double> number(const Value& value) {
  if (value.IsNumber()) return value.GetDouble();
  if (is_big_integer(value)) return real_from_text(big_integer_text(value));
  return std::nullopt;
}

Value deep_copy(const Value& value, Allocator& allocator) {
  if (value.IsString()) return Value(value.GetString(), value.GetStringLength(), allocator);
  if (value.IsObject()) {
    Value out(rapidjson::kObjectType);
    for (const auto& m : value.GetObject())
      out.AddMember(deep_copy(m.name, allocator), deep_copy(m.value, allocator), allocator);
    return out;
  }
  if (value.IsArray()) {
    Value out(rapidjson::kArrayType);
    out.Reserve(value.Size(), allocator);
    for (const auto& item : value.GetArray()) out.PushBack(deep_copy(item, allocator), allocator);
    return out;
  }
  return Value(value, allocator);
}

Value make_string(std::string_view text, Allocator& allocator) {
  return Value(text.data(), rapidjson::SizeType(text.size()), allocator);
}

}  // namespace sonvale::json
