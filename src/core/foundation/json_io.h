#pragma once
// JSON reading and writing for every file the program owns.
//
// Objects keep their member order. Numbers keep their exact value: integers that do not fit
// 64 bits survive a read and a write unchanged. The writer produces the indent-2 form of the
// generator ecosystem byte for byte (two-space indentation, "," at line ends, ": " between
// name and value, non-ASCII written as itself, no line break after the last brace).

#include <rapidjson/document.h>

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sonvale::json {

using Document = rapidjson::Document;
using Value = rapidjson::Value;
using Allocator = Document::AllocatorType;

// Texts of up to this many bytes live inside their value: making or setting one takes nothing
// from an allocator.
inline constexpr std::size_t kInlineTextChars = 13;

struct ParseError {
  bool failed = false;
  std::size_t offset = 0;  // byte offset of the error in the text
  int line = 0;            // 1-based line of the error
  int column = 0;          // 1-based column (in bytes) of the error
  QString reason;          // the parser's own words
};

// Deepest nesting of arrays and objects any reader accepts: far beyond every real file, and
// shallow enough that reading, writing, copying and destroying a document never exhausts the
// stack of a worker thread. Deeper text is invalid like any other malformed text.
inline constexpr int kMaxDepth = 512;

// Largest file any reader accepts (a catalog of 100 000 records is about 150 MiB). Larger files
// are unreadable, as is anything but a regular file.
inline constexpr qint64 kMaxFileBytes = qint64(2) << 30;

// How a parse lays out a large document. The defaults give a document that owns every string.
struct ParseOptions {
  // Member names too long to sit inside their value are stored once and shared by every object
  // that uses them (a catalog repeats the same forty names in each record). Shared names are
  // constant strings: copy values out of such a document with deep_copy.
  bool intern_keys = false;
  // Members added, null, to each object of an array that is a member of the root object (a
  // catalog's records) that lacks them, in this order, so that setting them later never moves
  // the record's members to a larger list: the document's pool never gives the old one back.
  // Literals only (at most 64): the names are referred to, not copied.
  std::span<const char* const> record_placeholders;
};

// Parses UTF-8 text (a leading byte-order mark is skipped), at most `kMaxDepth` levels deep.
// On failure `doc` is null. Every reader of outside text (files, answers of servers) uses this
// or one of the readers below.
ParseError parse(std::string_view text, Document& doc, const ParseOptions& options = {});

enum class ReadStatus { Ok, Missing, Unreadable, Invalid };

struct ReadResult {
  ReadStatus status = ReadStatus::Ok;
  QString detail;    // system error text, or parser position and reason
  ParseError error;  // filled for Invalid
  qint64 bytes = 0;  // size of the file read
};

// Reads and parses a whole file: a regular file (links followed) of at most `max_bytes`; a
// FIFO, a device or a folder at the path is Unreadable, without waiting on it.
ReadResult read_file(const QString& path, Document& doc, qint64 max_bytes = kMaxFileBytes,
                     const ParseOptions& options = {});
// The same for files that must hold one JSON object (settings, curation, queue, version and
// log files): valid JSON of another type is Invalid.
ReadResult read_object_file(const QString& path, Document& doc, qint64 max_bytes = kMaxFileBytes);
// The same, parsing in place: the document's strings point into `buffer`, which must outlive
// every use of the document. For large files.
ReadResult read_file_in_place(const QString& path, Document& doc, QByteArray& buffer);
ParseError parse_in_place(QByteArray& buffer, Document& doc);

// Reads a file that holds one object without building all of it: the entries of its array
// member `array_name` are built one at a time, each in a pool that the next one reuses, and
// handed to `entry`, in order; the other members are built into `rest`, where that array stays,
// empty, in its place. `entry` returns false to stop the read, which then fails. Text that the
// whole-file readers accept only by repairing it (lone surrogate escapes) or that is invalid
// is Invalid here, without a position: read it whole for that.
using EntrySink = std::function<bool(Value& entry)>;
ReadResult read_object_entries(const QString& path, std::string_view array_name, Document& rest,
                               const EntrySink& entry, const ParseOptions& options = {});

// The indent-2 text of a value.
std::string dump(const Value& value);
void dump_to(std::string& out, const Value& value);
// The same text handed to `write` in pieces of about a mebibyte, in order, so that a large
// document is written without its whole text in memory. Stops at the first piece `write`
// refuses and returns false then.
bool dump_in_pieces(const Value& value, const std::function<bool(std::string_view)>& write);
// Hands one entry of a streamed array to the dump; false when the dump stopped (a write failed).
using EntryWriter = std::function<bool(const Value& entry)>;
// The text of dump_in_pieces for a root `object` whose first member named `array_name` is an
// array that `entries` fills while the text is made: it hands each entry to the writer it is
// given, in order, and the entry's text is made and passed on before the next comes, so that
// the whole array is never in memory. The array's own entries in `object` are not written.
// False when `write` refused a piece, `entries` returned false or `object` holds no such array.
bool dump_streamed_in_pieces(const Value& object, std::string_view array_name,
                             const std::function<bool(const EntryWriter&)>& entries,
                             const std::function<bool(std::string_view)>& write);
// The compact text of a value: no white space, "," and ":" as separators.
std::string dump_compact(const Value& value);

// Python-compatible text of a real number: shortest round trip, ".0" for whole values,
// exponent form below 1e-4 and from 1e16 on, "Infinity", "-Infinity", "NaN".
std::string format_real(double value);

// Integers beyond 64 bits are kept as their digits behind a marker byte that valid UTF-8
// text never holds; these helpers are the only place that knows about it.
bool is_big_integer(const Value& value);
std::string_view big_integer_text(const Value& value);
Value make_big_integer(std::string_view digits, Allocator& allocator);

// Member access that keeps order and tolerates every JSON type.
const Value* member(const Value& object, std::string_view key);
Value* member(Value& object, std::string_view key);
// Replaces the member's value in place, or appends the member at the end.
void set_member(Value& object, std::string_view key, Value value, Allocator& allocator);
// Removes the member and keeps the order of the others. True if it was there.
bool remove_member(Value& object, std::string_view key);

// Text for people and for files that must hold UTF-8 (exports, reports): a lone surrogate kept
// from the file (see parse) becomes U+FFFD; any other text is returned as it is.
std::string readable_text(std::string_view text);
void append_readable_text(std::string& out, std::string_view text);

// A string value's text (empty for anything else).
std::string_view text(const Value& value);
std::string_view text_member(const Value& object, std::string_view key);
// A number value (big integers too) as double; nothing for other types.
std::optional<double> number(const Value& value);

Value make_string(std::string_view text, Allocator& allocator);

// A copy that owns every string. RapidJSON's own copy keeps strings of a document parsed in
// place pointing into that document's text, which dies with it (a catalog reload frees it).
Value deep_copy(const Value& value, Allocator& allocator);

}  // namespace sonvale::json
