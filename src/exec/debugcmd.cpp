/*
 * Prints scenario operands for debugging, as a line in the debug log or in a message box. Operands
 * are read through the VM into DebugArg values and then turned into text, either by a leading
 * format string or in a plain list form. Both commands put the operand count in regs[0] before
 * they read anything, so it is set even when a read fails and the command returns 0. The finished
 * text is cut between characters before it is shown.
 */
#include "exec/debugcmd.h"

#include <cstdio>
#include <cstring>

#include "base/sjis.h"
#include "engine/debuglog.h"
#include "engine/gameconfig.h"
#include "engine/sysstate.h"
#include "exec/report.h"
#include "platform/msgbox.h"

namespace exec {

namespace {

// Bytes without the closing zero. Width and precision are capped at it too, which keeps one
// converted piece within the buffer of ExFormat.
constexpr size_t kTextMax = 1023;
constexpr size_t kArgsMax = 16;

std::string Cut(const std::string& s) {
  return s.size() <= kTextMax ? s : s.substr(0, base::SjisFitLen(s.c_str(), kTextMax));
}

// Reads the operands from `first` on; 0 after an error box.
int32_t ReadArgs(plat::Hwnd wnd, int32_t count, const scn::ScnOperand* ops, int32_t first, size_t max,
                 std::vector<DebugArg>& out) {
  // Operands past max are not read at all, so a bad one there raises no error box.
  for (int32_t i = first; i < count && out.size() < max; ++i) {
    DebugArg a;
    if (scn::ScnOperandKind(ops[i].desc) == scn::SCN_OP_ADDR) {
      char buf[1024];
      if (!scn::ScnOperandStr(&ops[i], buf, sizeof buf)) {
        ExScnErrorBox(wnd);
        return 0;
      }
      a.isString = true;
      a.text = buf;
      // The operand's own value is kept beside the text; %d or %X on a string prints this.
      a.number = ops[i].value;
    } else if (!scn::ScnOperandGet(&a.number, &ops[i])) {
      ExScnErrorBox(wnd);
      return 0;
    }
    out.push_back(std::move(a));
  }
  return 1;
}

// The list form: numbers as "%d(0x0%X)  ", strings quoted, separated by sep.
std::string ListText(const std::vector<DebugArg>& args, const char* sep) {
  std::string s;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) s += sep;
    if (args[i].isString) {
      s += "\"" + args[i].text + "\"";
    } else {
      char b[40];
      // The 0 after 0x is fixed: 10 gives 10(0x0A) and -1 gives -1(0x0FFFFFFFF). The longest
      // result is 26 characters, so b holds it.
      std::snprintf(b, sizeof b, "%d(0x0%X)  ", args[i].number, static_cast<uint32_t>(args[i].number));
      s += b;
    }
  }
  return s;
}

}  // namespace

std::string ExFormat(const std::string& format, const std::vector<DebugArg>& args) {
  std::string out;
  size_t next = 0;
  const char* p = format.c_str();
  // The limit is tested before each piece, so out can overshoot by one piece; the closing Cut
  // brings it back.
  while (*p && out.size() < kTextMax) {
    const size_t n = base::SjisCharLen(p);
    if (n == 0) break;
    if (n == 2 || *p != '%') {
      out.append(p, n);
      p += n;
      continue;
    }
    const char* start = p++;
    if (*p == '%') {
      out += '%';
      ++p;
      continue;
    }
    // Only checked pieces go into the format handed to snprintf.
    bool left = false, alt = false, zero = false;
    for (;; ++p) {
      if (*p == '-')
        left = true;
      else if (*p == '#')
        alt = true;
      else if (*p == '0')
        zero = true;
      else
        break;
    }
    // Precision -1 means none was given, while a dot without digits means 0. The cap is applied at
    // each digit, so a long run of digits cannot overflow.
    int width = 0, precision = -1;
    while (*p >= '0' && *p <= '9') width = std::min(width * 10 + (*p++ - '0'), static_cast<int>(kTextMax));
    if (*p == '.') {
      ++p;
      precision = 0;
      while (*p >= '0' && *p <= '9') precision = std::min(precision * 10 + (*p++ - '0'), static_cast<int>(kTextMax));
    }
    // The size letter is dropped because the numbers passed on are 32 bits wide: %-08lX is rebuilt
    // as %-8X.
    if (*p == 'h' || *p == 'l') ++p;
    const char type = *p;
    // strchr also finds the closing zero, hence the extra test for a format that ends early. p
    // stays on the unknown character, so %5q yields %5 here and q in the next round.
    if (!std::strchr("cCdiuxXsS", type) || type == 0) {
      out.append(start, static_cast<size_t>(p - start));  // not a conversion: kept as written
      continue;
    }
    ++p;
    // Flags only where C defines them for the conversion.
    const bool numeric = std::strchr("diuxX", type) != nullptr;
    std::string conv = "%";
    if (left) conv += '-';
    if (alt && (type == 'x' || type == 'X')) conv += '#';
    if (zero && numeric && !left) conv += '0';
    if (width) conv += std::to_string(width);
    if (precision >= 0 && type != 'c' && type != 'C') conv += "." + std::to_string(precision);
    // Marked as a string so that %s prints nothing; as a number it would print 0.
    const DebugArg none{true, 0, ""};  // a missing value: 0, or the empty text
    const DebugArg& a = next < args.size() ? args[next] : none;
    ++next;
    char buf[kTextMax + 64];
    switch (type) {
      case 'c':
      case 'C': {
        std::string s = conv + "c";
        // A value of 0 ends buf at that byte, so only padding to its left is added.
        std::snprintf(buf, sizeof buf, s.c_str(), a.number & 0xFF);
        break;
      }
      case 's':
      case 'S': {
        std::string s = conv + "s";
        // A number given to %s is printed in decimal, not taken for an address.
        const std::string text = a.isString ? a.text : std::to_string(a.number);
        std::snprintf(buf, sizeof buf, s.c_str(), text.c_str());
        break;
      }
      case 'd':
      case 'i': {
        std::string s = conv + "d";
        std::snprintf(buf, sizeof buf, s.c_str(), a.number);
        break;
      }
      default: {
        std::string s = conv + type;
        std::snprintf(buf, sizeof buf, s.c_str(), static_cast<uint32_t>(a.number));
        break;
      }
    }
    out += buf;
  }
  return Cut(out);
}

int32_t ExDebugLog(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  if (regs) regs[0] = count;
  // Outside debug mode the operands are not read, so a bad one cannot stop the run here.
  if (!(engine::SysFlags.load() & engine::SYSF_DEBUG)) return 1;
  std::string text;
  if (count <= 0 || !ops) {
    text = "(Nothing)";
  } else if (scn::ScnOperandKind(ops[0].desc) == scn::SCN_OP_ADDR) {
    std::vector<DebugArg> args;
    // One format and up to 16 values; conversions beyond those print as missing values.
    if (!ReadArgs(wnd, count, ops, 0, 1 + kArgsMax, args)) return 0;
    const std::string format = args.front().text;
    args.erase(args.begin());
    text = ExFormat(format, args);
  } else {
    std::vector<DebugArg> args;
    if (!ReadArgs(wnd, count, ops, 0, SIZE_MAX, args)) return 0;
    text = ListText(args, ",");
  }
  engine::DebugLogPut(Cut(ExScnLogPrefix() + text).c_str());
  return 1;
}

int32_t ExDebugDisp(plat::Hwnd wnd, int32_t, int32_t count, scn::ScnOperand* ops, int32_t* regs) {
  if (regs) regs[0] = count;
  std::vector<DebugArg> args;
  if (count > 0 && ops && !ReadArgs(wnd, count, ops, 0, SIZE_MAX, args)) return 0;
  char pos[1024];
  std::snprintf(pos, sizeof pos, "\n\n\nFILE %s(%s)\nLINE %d", scn::ScnSourceName(), scn::ScnFileName(),
                scn::ScnSourceLine());
  // The limit covers the list and the source position together.
  const std::string text = Cut(ListText(args, "\n,") + pos);
  plat::MessageBox(wnd, text, engine::GameConfigGet().title + " DebugDisp", plat::MB_ICONASTERISK);
  return 1;
}

}  // namespace exec
