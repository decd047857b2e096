/*
 * Assembles script source into a binary image: a 64-byte header, code, data, a label table and
 * optional source names. Run first reads the source line by line; ParseLine collects labels and
 * passes the rest to Directive or Instruction, which fill the data, string pool and instruction
 * lists with names still unresolved. Emit then resolves each operand and lays out the sections, so
 * a name may be used before it is defined. The steps share the Assembler's members, and the first
 * error stops the run and is reported with source name and line.
 */
#include "scn_asm.h"

#include <cctype>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>

#include "base/bytes.h"
#include "platform/text.h"
#include "scn_names.h"

namespace qztool {
namespace {

struct AsmError {
  int line;
  std::string msg;
};

// A number, a symbol, or a symbol plus or minus a number.
struct Expr {
  // Empty for a plain number; otherwise num is the signed amount added to the symbol's value.
  std::string sym;
  int64_t num = 0;
};

// How the operand was written, which decides how Resolve computes it: Value is a bare expression,
// Label "@name", Addr "&name", Pool a quoted string, Reg "r5", Var "word[...]" and its relatives,
// Raw "kind(K, V)".
enum class Form { Value, Label, Addr, Pool, Reg, Var, Raw };

struct Op {
  Form form = Form::Value;
  uint8_t kind = 0;  // for Var: 0x40.. with notify/indirect bits; for Raw: the kind given
  int width = 0;     // Var: 0 bit, 1 byte, 2 word, 3 clamped word
  bool indirect = false;
  Expr expr;
  size_t pool = 0;  // Pool: offset in the literal pool
};

// One instruction as read. line is used for error messages, while srcLine is the number stored in
// the image, which .line can shift.
struct Instr {
  int line;
  int32_t code;
  std::vector<Op> ops;
  uint8_t source;
  uint16_t srcLine;
};

// Code labels and data names share one name space, so a name can be defined only once across both.
struct Sym {
  bool code;  // code label (instruction index) or data symbol (data offset)
  int64_t value;
  int line;
};

// Narrows the view without copying, so the result still points into the source line; Str relies on
// this to work out columns.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// The cast matters: bytes above 0x7F may be negative as char, and isalpha is undefined for such
// values.
bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }
bool IsIdent(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }

// Takes an optional sign and a magnitude up to 0xFFFFFFFF, which covers both signed and unsigned
// 32-bit spellings. Callers narrow the range where they need to.
bool ParseNumber(std::string_view s, int64_t& v) {
  s = Trim(s);
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  int base = 10;
  // A digit must follow the prefix: a bare "0x" is read as decimal and refused at the 'x'.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  uint64_t x = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c)))
      d = std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
    else
      return false;
    x = x * base + d;
    // Tested after each digit, so x cannot overflow 64 bits however long the number is.
    if (x > 0xFFFFFFFFull) return false;
  }
  v = neg ? -static_cast<int64_t>(x) : static_cast<int64_t>(x);
  return true;
}

// NUMBER, NAME, NAME+NUMBER or NAME-NUMBER.
bool ParseExpr(std::string_view s, Expr& e) {
  s = Trim(s);
  e = Expr{};
  if (s.empty()) return false;
  if (!IsIdentStart(s[0])) return ParseNumber(s, e.num);
  size_t i = 1;
  while (i < s.size() && IsIdent(s[i])) ++i;
  e.sym = std::string(s.substr(0, i));
  std::string_view rest = Trim(s.substr(i));
  if (rest.empty()) return true;
  if (rest[0] != '+' && rest[0] != '-') return false;
  // The sign is left in rest for ParseNumber to read: "tab-4" gives sym "tab" and num -4. A blank
  // between sign and digits is refused.
  return ParseNumber(rest, e.num);
}

// A quoted string with escapes, UTF-8 in, Shift-JIS out (no NUL added).
bool ParseString(std::string_view s, std::string& out, std::string& err) {
  s = Trim(s);
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') {
    err = "expected a quoted string";
    return false;
  }
  s = s.substr(1, s.size() - 2);
  // Collects text up to the next raw byte, so that multi-byte characters are converted whole.
  std::string utf8;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c != '\\') {
      utf8 += c;
      continue;
    }
    if (++i >= s.size()) {
      err = "unfinished escape";
      return false;
    }
    switch (s[i]) {
      case 'n':
        utf8 += '\n';
        break;
      case 'r':
        utf8 += '\r';
        break;
      case 't':
        utf8 += '\t';
        break;
      case '0':
        utf8 += '\0';
        break;
      case '\\':
        utf8 += '\\';
        break;
      case '"':
        utf8 += '"';
        break;
      case 'x': {
        int64_t v;
        // i stands on the 'x', so i + 2 is the second digit and has to lie inside the string.
        if (i + 2 >= s.size() + 0 || !ParseNumber("0x" + std::string(s.substr(i + 1, 2)), v)) {
          err = "bad \\x escape";
          return false;
        }
        // A raw byte: kept apart from the UTF-8 conversion.
        out += plat::Utf8ToSjis(utf8);
        // This text is already in out, ahead of the raw byte; without the clear it would be
        // converted and added a second time.
        utf8.clear();
        out += static_cast<char>(v);
        i += 2;
        break;
      }
      default:
        err = "unknown escape";
        return false;
    }
  }
  // Converts what follows the last \x escape, or the whole string if there was none.
  out += plat::Utf8ToSjis(utf8);
  return true;
}

// Splits at commas outside quotes and brackets.
std::vector<std::string_view> SplitOperands(std::string_view s) {
  // A blank list gives no operands, but a stray comma gives an empty one: "r1,,r2" yields three
  // views, and the callers refuse the empty one.
  std::vector<std::string_view> out;
  s = Trim(s);
  if (s.empty()) return out;
  bool quoted = false;
  // Keeps the comma inside brackets from splitting: "kind(0x40, 5), r1" is two operands.
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (quoted) {
      // Steps over the escaped character, so that \" does not end the string.
      if (c == '\\')
        ++i;
      else if (c == '"')
        quoted = false;
    } else if (c == '"') {
      quoted = true;
    } else if (c == '[' || c == '(') {
      ++depth;
    } else if (c == ']' || c == ')') {
      --depth;
    } else if (c == ',' && depth == 0) {
      out.push_back(Trim(s.substr(start, i - start)));
      start = i + 1;
    }
  }
  out.push_back(Trim(s.substr(start)));
  return out;
}

// Drops a ';' comment (outside quotes).
std::string_view StripComment(std::string_view s) {
  // Follows quotes and escapes as SplitOperands does, so a ';' inside a string stays part of it.
  bool quoted = false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (quoted) {
      if (s[i] == '\\')
        ++i;
      else if (s[i] == '"')
        quoted = false;
    } else if (s[i] == '"') {
      quoted = true;
    } else if (s[i] == ';') {
      return s.substr(0, i);
    }
  }
  return s;
}

bool StartsWithNoCase(std::string_view s, std::string_view p) {
  if (s.size() < p.size()) return false;
  // Only s is lowered, so p has to be given in lower case.
  for (size_t i = 0; i < p.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != p[i]) return false;
  return true;
}

// Holds the state of one assembly. Run adds to the members and never resets them, so each source
// needs a new object.
class Assembler {
 public:
  explicit Assembler(std::string sourceName) : sourceName_(std::move(sourceName)) {}

  bool Run(const std::string& src, std::vector<uint8_t>& image, std::string& error) {
    {
      size_t at = 0;
      int line = 0;
      // With "<=" a last line without a newline is read too; at then passes the size and ends the
      // loop.
      while (at <= src.size()) {
        size_t nl = src.find('\n', at);
        if (nl == std::string::npos) nl = src.size();
        std::string_view l(src.data() + at, nl - at);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        if (!ParseLine(++line, l)) break;
        at = nl + 1;
      }
      // Labels still waiting at the end of the source become code labels whose value is the
      // instruction count, one past the last instruction.
      if (!err_ && BindPending(true, static_cast<int64_t>(instrs_.size())) && Emit(image)) return true;
      // err_ is read without a test, so each step that returns false must have gone through Err.
      error = sourceName_ + ":" + std::to_string(err_->line) + ": " + err_->msg;
      return false;
    }
  }

 private:
  // Keeps the first error; every step stops once one is recorded.
  std::string_view line_;  // the line being read, for columns

  // The result is false in every case, so a caller can record the error and fail in one statement.
  bool Err(int line, const std::string& msg) {
    if (!err_) err_ = AsmError{line, msg};
    return false;
  }

  // Gives all waiting labels the same value, so several may stand before one instruction or data
  // item. They wait because only what follows tells whether they name code (an instruction index)
  // or data (a byte offset). Only code labels enter labels_, the table written to the image.
  bool BindPending(bool code, int64_t value) {
    for (auto& [name, line] : pending_) {
      if (syms_.count(name)) return Err(line, "label '" + name + "' defined twice");
      syms_[name] = Sym{code, value, line};
      if (code) labels_.push_back(name);
    }
    pending_.clear();
    return true;
  }

  // Peels off leading labels, then sends the rest to Directive or Instruction by its first
  // character. A line holding only labels leaves them pending for a later line.
  bool ParseLine(int line, std::string_view l) {
    line_ = l;
    l = Trim(StripComment(l));
    // Leading labels "name:".
    while (!l.empty() && IsIdentStart(l[0]) && l[0] != '.') {
      size_t i = 1;
      while (i < l.size() && IsIdent(l[i])) ++i;
      // No colon follows, so this word is the instruction and stays in l.
      if (i >= l.size() || l[i] != ':') break;
      std::string name(l.substr(0, i));
      // Emit gives each name a 32-byte field, so 31 bytes leave room for a closing NUL.
      if (name.size() > 31) return Err(line, "label '" + name + "' is longer than 31 bytes");
      pending_.push_back({name, line});
      l = Trim(l.substr(i + 1));
    }
    if (l.empty()) return true;
    size_t i = 0;
    while (i < l.size() && !std::isspace(static_cast<unsigned char>(l[i]))) ++i;
    std::string_view word = l.substr(0, i);
    std::string_view rest = Trim(l.substr(i));
    return word[0] == '.' ? Directive(line, word, rest) : Instruction(line, word, rest);
  }

  bool Number(int line, std::string_view s, int64_t& v) {
    if (!ParseNumber(s, v)) return Err(line, "bad number '" + std::string(s) + "'");
    return true;
  }

  bool Str(int line, std::string_view s, std::string& out) {
    // A character Shift-JIS cannot hold is refused by line and column (in
    // characters), never written as "?".
    for (size_t i = 0; i < s.size();) {
      const auto c = static_cast<unsigned char>(s[i]);
      // The lead byte gives the length of the character in bytes: 0xE3 >> 4 is 14, so 3.
      const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
      const std::string_view ch = s.substr(i, n);
      // Only non-ASCII characters are tested, so a '?' written in the source itself passes.
      if (c >= 0x80 && plat::Utf8ToSjis(ch).find('?') != std::string::npos) {
        // s is a view into line_ when its pointer lies in that range, and the difference is then
        // its byte offset.
        size_t at = s.data() >= line_.data() && s.data() <= line_.data() + line_.size()
                        ? static_cast<size_t>(s.data() - line_.data())
                        : line_.find(s);
        at = at == std::string_view::npos ? 0 : at + i;
        // Continuation bytes (10xxxxxx) are not counted: after a quote and two 3-byte characters,
        // the next character is at byte 7 but column 4.
        size_t column = 1;
        for (size_t k = 0; k < at && k < line_.size(); ++k)
          if ((static_cast<unsigned char>(line_[k]) & 0xC0) != 0x80) ++column;
        return Err(line,
                   "column " + std::to_string(column) + ": '" + std::string(ch) + "' cannot be written in Shift-JIS");
      }
      i += n;
    }
    std::string err;
    if (!ParseString(s, out, err)) return Err(line, err);
    return true;
  }

  // Binds labels to the present end of data_, so it has to run before the directive appends its
  // bytes.
  bool DataDirective() { return BindPending(false, static_cast<int64_t>(data_.size())); }

  bool Directive(int line, std::string_view word, std::string_view rest) {
    std::string d(word);
    for (char& c : d) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    int64_t v = 0;
    std::string s;
    if (d == ".entry") {
      Expr e;
      if (!ParseExpr(rest, e)) return Err(line, "bad entry");
      // Kept as an expression and resolved in Emit, so the entry label may be defined further
      // down.
      entry_ = e;
      entryLine_ = line;
    } else if (d == ".flags" || d == ".isa") {
      if (!Number(line, rest, v)) return false;
      (d == ".flags" ? flags_ : isa_) = static_cast<uint32_t>(v);
    } else if (d == ".common") {
      if (!Number(line, rest, v)) return false;
      // VarIndex adds this size to data offsets, so a multiple of 4 keeps word-aligned data
      // word-aligned in its count.
      if (v < 0 || v % 4) return Err(line, "the common size must be a multiple of 4");
      common_ = v;
    } else if (d == ".debug") {
      debug_ = true;
      // A name given here takes the place of source 0.
      if (!rest.empty()) {
        if (!Str(line, rest, s)) return false;
        if (sources_.empty())
          sources_.push_back(s);
        else
          sources_[0] = s;
      }
    } else if (d == ".source") {
      if (!Str(line, rest, s)) return false;
      debug_ = true;
      // Index 0 belongs to the assembled source itself, which instructions before the first
      // .source refer to.
      if (sources_.empty()) sources_.push_back(plat::Utf8ToSjis(sourceName_));
      size_t k = 0;
      while (k < sources_.size() && sources_[k] != s) ++k;
      if (k == sources_.size()) {
        // Each instruction stores the index in one byte, so 255 is the highest.
        if (k > 255) return Err(line, "more than 256 source names");
        sources_.push_back(s);
      }
      source_ = static_cast<uint8_t>(k);
    } else if (d == ".line") {
      if (!Number(line, rest, v)) return false;
      lineDelta_ = v - (line + 1);
    } else if (d == ".word" || d == ".byte") {
      if (!DataDirective()) return false;
      const bool isWord = d == ".word";
      for (std::string_view x : SplitOperands(rest)) {
        if (!Number(line, x, v)) return false;
        if (isWord) {
          // Signed and unsigned spellings are both taken: -1 and 0xFFFFFFFF store the same word.
          if (v < INT32_MIN || v > 0xFFFFFFFFll) return Err(line, "value out of range");
          base::Append32(data_, static_cast<uint32_t>(v));
        } else {
          if (v < -128 || v > 255) return Err(line, "byte value out of range");
          data_.push_back(static_cast<uint8_t>(v));
        }
      }
    } else if (d == ".string") {
      if (!DataDirective() || !Str(line, rest, s)) return false;
      data_.insert(data_.end(), s.begin(), s.end());
      data_.push_back(0);
    } else if (d == ".space") {
      if (!DataDirective() || !Number(line, rest, v)) return false;
      if (v < 0 || v > (1 << 24)) return Err(line, "bad size");
      data_.resize(data_.size() + static_cast<size_t>(v), 0);
    } else if (d == ".align") {
      if (!Number(line, rest, v)) return false;
      if (v <= 0 || v > 4096) return Err(line, "bad alignment");
      while (data_.size() % static_cast<size_t>(v)) data_.push_back(0);
      // Binds after the padding, unlike the other data directives, so a label here names the
      // aligned offset: with 5 bytes of data and ".align 4" it gets 8, not 5.
      return DataDirective();
    } else {
      return Err(line, "unknown directive '" + d + "'");
    }
    return true;
  }

  // Chooses the form from the first characters, with a bare expression as the last resort. Names
  // are not looked up here; Resolve does that once all lines are read.
  bool ParseOperand(int line, std::string_view s, Op& op) {
    if (s.empty()) return Err(line, "empty operand");
    if (s[0] == '"') {
      std::string str;
      if (!Str(line, s, str)) return false;
      op.form = Form::Pool;
      // An offset within the pool alone; Resolve adds the size of the data, which is final only
      // after the last line. Each literal is appended, even if an equal one exists.
      op.pool = pool_.size();
      pool_.insert(pool_.end(), str.begin(), str.end());
      pool_.push_back(0);
      return true;
    }
    if (s[0] == '@' || s[0] == '&') {
      op.form = s[0] == '@' ? Form::Label : Form::Addr;
      if (!ParseExpr(s.substr(1), op.expr)) return Err(line, "bad operand '" + std::string(s) + "'");
      return true;
    }
    // A digit must follow the r, so a name such as "result" goes on to the expression below.
    if ((s[0] == 'r' || s[0] == 'R') && s.size() > 1 && std::isdigit(static_cast<unsigned char>(s[1]))) {
      int64_t n;
      if (!Number(line, s.substr(1), n)) return false;
      if (n < 0 || n > 255) return Err(line, "register out of range");
      op.form = Form::Reg;
      op.expr.num = n;
      return true;
    }
    if (StartsWithNoCase(s, "kind(") && s.back() == ')') {
      // 5 is the length of "kind(", and 6 also counts the closing bracket.
      auto parts = SplitOperands(s.substr(5, s.size() - 6));
      if (parts.size() != 2) return Err(line, "kind(K, V) takes two values");
      int64_t k;
      if (!Number(line, parts[0], k)) return false;
      // The low four bits must be clear because Emit puts the size code there.
      if (k < 0 || k > 0xF0 || (k & 0x0F)) return Err(line, "bad kind");
      op.form = Form::Raw;
      op.kind = static_cast<uint8_t>(k);
      if (!ParseExpr(parts[1], op.expr)) return Err(line, "bad value");
      return true;
    }
    static constexpr std::pair<const char*, int> kVars[] = {{"cword", 3}, {"word", 2}, {"byte", 1}, {"bit", 0}};
    for (auto [name, width] : kVars) {
      if (!StartsWithNoCase(s, name)) continue;
      std::string_view r = s.substr(std::strlen(name));
      bool notify = false;
      if (!r.empty() && r[0] == '!') {
        notify = true;
        r.remove_prefix(1);
      }
      // Without brackets the word is just the start of a name, such as "wordlist", and is read as
      // an expression instead.
      if (r.size() < 2 || r.front() != '[' || r.back() != ']') break;
      r = r.substr(1, r.size() - 2);
      bool indirect = false;
      if (r.size() >= 2 && r.front() == '[' && r.back() == ']') {
        indirect = true;
        r = r.substr(1, r.size() - 2);
      }
      if (notify && indirect) return Err(line, "a notifying variable cannot be indirect");
      op.form = Form::Var;
      op.width = width;
      op.indirect = indirect;
      // Direct kinds start at 0x40, indirect ones at 0x80 and notifying ones at 0xC0, and each
      // step of width adds 0x10: "byte![3]" gives 0xC0 + 0x10 = 0xD0.
      op.kind = static_cast<uint8_t>((notify ? 0xC0 : indirect ? 0x80 : 0x40) + width * 0x10);
      if (!ParseExpr(r, op.expr)) return Err(line, "bad variable index '" + std::string(r) + "'");
      return true;
    }
    op.form = Form::Value;
    if (!ParseExpr(s, op.expr)) return Err(line, "bad operand '" + std::string(s) + "'");
    return true;
  }

  bool Instruction(int line, std::string_view word, std::string_view rest) {
    // Has to come before push_back, so that waiting labels get the index this instruction is about
    // to take.
    if (!BindPending(true, static_cast<int64_t>(instrs_.size()))) return false;
    Instr in;
    in.line = line;
    int64_t num;
    // A number stands for the opcode itself; anything else is looked up by name.
    if (ParseNumber(word, num)) {
      if (num < INT32_MIN || num > INT32_MAX) return Err(line, "opcode out of range");
      in.code = static_cast<int32_t>(num);
    } else if (!ScnOpCode(word, in.code)) {
      return Err(line, "unknown instruction '" + std::string(word) + "'");
    }
    for (std::string_view s : SplitOperands(rest)) {
      Op op;
      if (!ParseOperand(line, s, op)) return false;
      in.ops.push_back(std::move(op));
    }
    // The record in the image has one byte for the operand count.
    if (in.ops.size() > 255) return Err(line, "more than 255 operands");
    in.source = source_;
    int64_t sl = line + lineDelta_;
    // The record has 16 bits for the line, so the number is held within 0..65535 instead of
    // wrapping.
    in.srcLine = static_cast<uint16_t>(sl < 0 ? 0 : sl > 0xFFFF ? 0xFFFF : sl);
    instrs_.push_back(std::move(in));
    return true;
  }

  const Sym* Lookup(int line, const std::string& name) {
    auto it = syms_.find(name);
    if (it == syms_.end()) {
      Err(line, "unknown name '" + name + "'");
      return nullptr;
    }
    return &it->second;
  }

  // The value of a symbol of the kind wanted (code or data), plus the number.
  bool Eval(int line, const Expr& e, bool wantCode, int64_t& v) {
    if (e.sym.empty()) {
      v = e.num;
      return true;
    }
    const Sym* s = Lookup(line, e.sym);
    if (!s) return false;
    if (s->code != wantCode) return Err(line, "'" + e.sym + "' is a " + (s->code ? "code label" : "data name"));
    v = s->value + e.num;
    return true;
  }

  // A variable index: a data name counts from the start of the data area
  // (the common area first), in units of the variable's width.
  bool VarIndex(int line, const Expr& e, int width, int64_t& index) {
    if (e.sym.empty()) {
      index = e.num;
      return true;
    }
    int64_t off;
    // Resolves the name without its number, because the number counts units of the width, not
    // bytes.
    if (!Eval(line, Expr{e.sym, 0}, false, off)) return false;
    // With a common area of 8192 and a data offset of 8 this is 8200, giving bit index 65600, byte
    // index 8200 or word index 2050. "word[tab+1]" then gives 2051.
    const int64_t byte = common_ + off;
    if (width == 0) {
      index = byte * 8;
    } else if (width == 1) {
      index = byte;
    } else {
      if (byte % 4) return Err(line, "'" + e.sym + "' is not on a word boundary");
      index = byte / 4;
    }
    index += e.num;
    return true;
  }

  // Yields the high four bits of the operand's first byte in kind and its 32-bit value. A plain
  // number has kind 0.
  bool Resolve(int line, const Op& op, uint8_t& kind, uint32_t& value) {
    int64_t v = 0;
    kind = 0;
    switch (op.form) {
      case Form::Value:
        if (!op.expr.sym.empty()) {
          const Sym* s = Lookup(line, op.expr.sym);
          if (!s) return false;
          // A bare name takes the kind of what it names, as if it were written with '@' or '&'.
          kind = s->code ? 0x10 : 0x20;
          v = s->value + op.expr.num;
        } else {
          v = op.expr.num;
        }
        break;
      case Form::Label:
        kind = 0x10;
        if (!Eval(line, op.expr, true, v)) return false;
        break;
      case Form::Addr:
        kind = 0x20;
        if (!Eval(line, op.expr, false, v)) return false;
        break;
      case Form::Pool:
        kind = 0x20;
        // Counts on data_ holding no pool bytes; Emit joins the two in a separate copy.
        v = static_cast<int64_t>(data_.size() + op.pool);
        break;
      case Form::Reg:
        kind = 0x30;
        v = op.expr.num;
        break;
      case Form::Var:
        kind = op.kind;
        // The index inside double brackets is counted in words, whatever the width of the
        // variable.
        if (!VarIndex(line, op.expr, op.indirect ? 2 : op.width, v)) return false;
        break;
      case Form::Raw:
        kind = op.kind;
        v = op.expr.num;
        if (!op.expr.sym.empty()) {
          const Sym* s = Lookup(line, op.expr.sym);
          if (!s) return false;
          // The symbol's value is added as it stands: code and data are both accepted, and the
          // common area is not counted.
          v += s->value;
        }
        break;
    }
    if (v < INT32_MIN || v > 0xFFFFFFFFll) return Err(line, "operand value out of range");
    // Negative values wrap to 32 bits: -2 becomes 0xFFFFFFFE.
    value = static_cast<uint32_t>(v);
    return true;
  }

  // The shortest size code for a value.
  static uint8_t SizeCode(uint32_t v) {
    // 0, 1 and -1 need no value bytes. Codes 4 to 6 keep the low one to three bytes where the rest
    // are 0, codes 8 to 10 do the same where the rest are 0xFF, and 7 keeps the full word. 300
    // (0x12C) gives 5, and -2 gives 8.
    if (v == 0) return 0;
    if (v == 1) return 1;
    if (v == 0xFFFFFFFFu) return 2;
    if (v <= 0xFF) return 4;
    if (v <= 0xFFFF) return 5;
    if (v <= 0xFFFFFF) return 6;
    if (v >= 0xFFFFFF00u) return 8;
    if (v >= 0xFFFF0000u) return 9;
    if (v >= 0xFF000000u) return 10;
    return 7;
  }

  bool Emit(std::vector<uint8_t>& image) {
    const size_t n = instrs_.size();
    // The 16-byte records come first, so record i sits at i * 16, and the operand bytes are
    // appended behind them.
    std::vector<uint8_t> code(n * 16, 0);
    for (size_t i = 0; i < n; ++i) {
      const Instr& in = instrs_[i];
      const size_t start = code.size();
      // The operand stream through the byte queue: short bytes fill the word
      // the queue last opened, whole words take the next free word.
      size_t queueAt = 0;
      // 4 means that no word is open, so the operands of each instruction start in a new one.
      int queued = 4;
      auto byte = [&](uint8_t b) {
        if (queued == 4) {
          // Kept as an index, since a later resize may move the buffer.
          queueAt = code.size();
          code.resize(code.size() + 4, 0);
          queued = 0;
        }
        code[queueAt + queued++] = b;
      };
      for (const Op& op : in.ops) {
        uint8_t kind = 0;
        uint32_t value = 0;
        if (!Resolve(in.line, op, kind, value)) return false;
        const uint8_t size = SizeCode(value);
        // Traced for a plain 300: the first byte is 05, then 2C and 01 follow, low byte first. The
        // fourth byte of the word is left for the next operand.
        byte(static_cast<uint8_t>(kind | size));
        const int short_ = size >= 8 ? size - 7 : size >= 4 && size <= 6 ? size - 3 : 0;
        for (int k = 0; k < short_; ++k) byte(static_cast<uint8_t>(value >> (8 * k)));
        if (size == 7) {
          // The full word goes to the end while the queue keeps its open word, so bytes of the
          // next operand can still land ahead of it.
          code.resize(code.size() + 4, 0);
          base::Put32(code, code.size() - 4, value);
        }
      }
      base::Put32(code, i * 16, static_cast<uint32_t>(in.code));
      // Counted from the start of the code section. Without operands it is simply the place where
      // the next ones would go.
      base::Put32(code, i * 16 + 4, static_cast<uint32_t>(start));
      code[i * 16 + 8] = static_cast<uint8_t>(in.ops.size());
      code[i * 16 + 9] = in.source;
      base::Put16(code, i * 16 + 10, static_cast<uint16_t>(in.srcLine));
    }

    std::vector<uint8_t> data = data_;
    data.insert(data.end(), pool_.begin(), pool_.end());

    // Without .entry the image starts at instruction 0, or holds 0xFFFFFFFF if there are no
    // instructions.
    uint32_t entry = n ? 0 : 0xFFFFFFFFu;
    if (entry_) {
      int64_t v;
      if (!Eval(entryLine_, *entry_, true, v)) return false;
      entry = static_cast<uint32_t>(v);
    }

    // Instructions carry source index 0 by default, so debug output needs at least one name.
    if (debug_ && sources_.empty()) sources_.push_back(plat::Utf8ToSjis(sourceName_));
    std::vector<uint8_t> dbg;
    if (debug_)
      for (const std::string& s : sources_) {
        dbg.insert(dbg.end(), s.begin(), s.end());
        dbg.push_back(0);
      }

    // Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
    auto align4 = [](size_t x) { return (x + 3) & ~size_t{3}; };
    const size_t codeOff = 64;
    const size_t dataOff = align4(codeOff + code.size());
    const size_t labelOff = align4(dataOff + data.size());
    const size_t debugOff = labelOff + labels_.size() * 36;
    // The zero fill provides the gaps between sections, the 16th byte of the signature field and
    // the unused ends of the label names.
    image.assign(debugOff + dbg.size(), 0);
    std::memcpy(image.data(), "MELK_SCN v2.0 \x1A", 15);
    // Bit 0 follows debug_ alone, whatever .flags gave for it.
    base::Put32(image, 16, (flags_ & ~1u) | (debug_ ? 1u : 0u));
    base::Put32(image, 20, entry);
    base::Put32(image, 24, static_cast<uint32_t>(codeOff));
    base::Put32(image, 28, static_cast<uint32_t>(code.size()));
    base::Put32(image, 32, static_cast<uint32_t>(dataOff));
    base::Put32(image, 36, static_cast<uint32_t>(data.size()));
    base::Put32(image, 40, static_cast<uint32_t>(labelOff));
    base::Put32(image, 44, static_cast<uint32_t>(labels_.size()));
    base::Put32(image, 48, debug_ ? static_cast<uint32_t>(debugOff) : 0xFFFFFFFFu);
    base::Put32(image, 52, static_cast<uint32_t>(dbg.size()));
    base::Put32(image, 56, static_cast<uint32_t>(n));
    base::Put32(image, 60, isa_);
    std::copy(code.begin(), code.end(), image.begin() + codeOff);
    std::copy(data.begin(), data.end(), image.begin() + dataOff);
    for (size_t i = 0; i < labels_.size(); ++i) {
      const std::string& name = labels_[i];
      std::memcpy(image.data() + labelOff + i * 36, name.data(), name.size());
      // The instruction index follows the 32 bytes of the name, which makes 36 per entry.
      base::Put32(image, labelOff + i * 36 + 32, static_cast<uint32_t>(syms_[name].value));
    }
    std::copy(dbg.begin(), dbg.end(), image.begin() + debugOff);
    return true;
  }

  std::string sourceName_;
  // Labels read but not yet bound, each with the line it stood on.
  std::vector<std::pair<std::string, int>> pending_;
  std::map<std::string, Sym> syms_;
  std::vector<std::string> labels_;
  std::vector<Instr> instrs_;
  std::vector<uint8_t> data_;
  std::vector<uint8_t> pool_;
  std::vector<std::string> sources_;
  std::optional<AsmError> err_;
  std::optional<Expr> entry_;
  int entryLine_ = 0;
  uint32_t flags_ = 0;
  uint32_t isa_ = 0xFFFFFFFFu;
  // Read only in Emit, so .common may stand anywhere in the source and the last one counts.
  int64_t common_ = 8192;
  bool debug_ = false;
  uint8_t source_ = 0;
  // Added to the real line number of each instruction until another .line changes it.
  int64_t lineDelta_ = 0;
};

}  // namespace

bool ScnAssemble(const std::string& source, const std::string& sourceName, std::vector<uint8_t>& image,
                 std::string& error) {
  Assembler a(sourceName);
  // Emit touches image only after its last check, so a failed call leaves image unchanged and sets
  // error.
  return a.Run(source, image, error);
}

}  // namespace qztool
