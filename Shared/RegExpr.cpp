#define PCRE2_CODE_UNIT_WIDTH 8
#include "Shared/RegExpr.h"

#include "Shared/PatternSyntax.h"
#include "Shared/StringList.h"
#include "Shared/TextSearch.h"
#include "Shared/UnitLogging.h"

#include <pcre2.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <new>
#include <mutex>
#include <utility>

namespace zv {

// One compiled pattern, shared read-only between all objects (and threads) that use it.
// Two forms: characters (for valid UTF-8 input, when the pattern is UTF-8) and bytes (for any
// other input, so that text in a single-byte encoding still matches "." and classes byte by byte).
struct RegExprCode {
    pcre2_code* utf = nullptr;
    pcre2_code* bytes = nullptr;
    // Compiled to machine code: searched through the engine's direct entry, without its checks.
    bool utfJit = false;
    bool bytesJit = false;
    // The byte form finds in valid UTF-8 exactly what the character form finds.
    bool bytesAlike = false;
    // A pattern that is a fixed text, the shortest run of anything and another fixed text (an article
    // block "<tr ...>.*?</tr>" of a result page) is found by two substring searches instead: what the
    // engine finds, without its step over every character. Empty for any other pattern.
    std::string spanFrom, spanTo;
    ~RegExprCode()
    {
        pcre2_code_free(utf);
        pcre2_code_free(bytes);
    }
};

// Per-object match state: the offsets of the last match.
struct RegExprMatch {
    const pcre2_code* forCode = nullptr;
    pcre2_match_data* data = nullptr;
    PCRE2_SIZE* ovector = nullptr;  // stays where it is for the life of data
    int pairs = 0;                  // the offsets it holds: one pair for the match and each group
    ~RegExprMatch() { pcre2_match_data_free(data); }
};

// One match context per thread: its JIT stack may only be used by one thread at a time, and
// parsers create many short-lived expression objects.
struct ThreadMatchContext {
    pcre2_match_context* context = nullptr;
    pcre2_jit_stack* jitStack = nullptr;
    std::uint32_t matchLimit = 0;  // the limit last set in context
    ThreadMatchContext()
    {
        context = pcre2_match_context_create(nullptr);
        // Large pages with backtracking patterns outgrow the default 32 KB JIT stack.
        jitStack = pcre2_jit_stack_create(32 * 1024, 4 * 1024 * 1024, nullptr);
        if (context && jitStack)
            pcre2_jit_stack_assign(context, nullptr, jitStack);
        // Only the interpreter (the fallback when the JIT stack runs out) nests; it must not take
        // the whole heap on a long subject.
        if (context) {
            pcre2_set_depth_limit(context, TRegExpr::DefaultDepthLimit);
            pcre2_set_heap_limit(context, TRegExpr::DefaultHeapLimitKiB);
        }
    }
    ~ThreadMatchContext()
    {
        pcre2_match_context_free(context);
        pcre2_jit_stack_free(jitStack);
    }
};

ThreadMatchContext& MatchContextOfThisThread()
{
    thread_local ThreadMatchContext instance;
    return instance;
}

} // namespace zv

namespace {

using zv::RegExprCode;

std::string PcreMessage(int code)
{
    PCRE2_UCHAR buf[256];
    if (pcre2_get_error_message(code, buf, sizeof buf) < 0)
        return "error " + std::to_string(code);
    return reinterpret_cast<const char*>(buf);
}

} // namespace

namespace {

// Beyond the engine's option bits: the pattern is read with "g" off.
constexpr std::uint32_t LazyQuantifiers = 0x80000000u;

std::shared_ptr<const RegExprCode> CompileUncached(const std::string& pattern, std::uint32_t options)
{
    pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
    // Both line-break conventions count, for "." without s and for "^"/"$" with m.
    pcre2_set_newline(cc, PCRE2_NEWLINE_ANYCRLF);
    const zv::pattern::Pattern read(pattern, {!(options & LazyQuantifiers), (options & PCRE2_EXTENDED) != 0,
                                              (options & PCRE2_CASELESS) != 0, (options & PCRE2_DOTALL) != 0});
    const std::string& translated = read.Translated();
    options &= ~LazyQuantifiers;
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    auto result = std::make_shared<RegExprCode>();
    const auto text = reinterpret_cast<PCRE2_SPTR>(translated.data());
    result->bytes = pcre2_compile(text, translated.size(), options, &error, &errorOffset, cc);
    if (result->bytes) {
        int utfError = 0;
        PCRE2_SIZE utfOffset = 0;
        // Fails (and is not needed) when the pattern itself is not UTF-8.
        result->utf = pcre2_compile(text, translated.size(), options | PCRE2_UTF, &utfError, &utfOffset, cc);
    }
    pcre2_compile_context_free(cc);
    if (!result->bytes)
        throw ERegExpr("TRegExpr(comp): " + PcreMessage(error) + " at offset " + std::to_string(errorOffset) +
                       " of \"" + pattern + "\"");
    // Without JIT support the interpreter runs instead.
    result->bytesAlike = result->utf && read.ReadsAlikeByBytes();
    if (!read.ShortestSpan(result->spanFrom, result->spanTo)) {
        result->spanFrom.clear();
        result->spanTo.clear();
    }
    result->bytesJit = pcre2_jit_compile(result->bytes, PCRE2_JIT_COMPLETE) == 0;
    if (result->utf)
        result->utfJit = pcre2_jit_compile(result->utf, PCRE2_JIT_COMPLETE) == 0;
    return result;
}

std::shared_ptr<const RegExprCode> CompileCached(const std::string& pattern, std::uint32_t options)
{
    static std::mutex lock;
    static std::map<std::pair<std::string, std::uint32_t>, std::shared_ptr<const RegExprCode>> cache;
    auto key = std::make_pair(pattern, options);
    {
        std::lock_guard<std::mutex> guard(lock);
        if (auto it = cache.find(key); it != cache.end())
            return it->second;
    }
    auto code = CompileUncached(pattern, options);
    std::lock_guard<std::mutex> guard(lock);
    // Stored patterns are few; a program building patterns from data must not grow this forever.
    if (cache.size() >= 1024)
        cache.clear();
    return cache.emplace(std::move(key), std::move(code)).first->second;
}

} // namespace

TRegExpr::TRegExpr() = default;

TRegExpr::TRegExpr(const std::string& expression) : expression_(expression) {}

TRegExpr::~TRegExpr() = default;

void TRegExpr::SetExpression(const std::string& expression)
{
    if (expression == expression_ && code_)
        return;
    expression_ = expression;
    code_.reset();
    subExprMatchCount_ = -1;
}

void TRegExpr::SetModifier(bool& flag, bool on)
{
    if (flag != on) {
        flag = on;
        code_.reset();
        subExprMatchCount_ = -1;
    }
}

std::string TRegExpr::ModifierStr() const
{
    std::string on, off;
    const std::pair<char, bool> mods[] = {{'i', modI_}, {'r', modR_}, {'s', modS_}, {'g', modG_}, {'m', modM_}, {'x', modX_}};
    for (const auto& [letter, value] : mods)
        (value ? on : off) += letter;
    return off.empty() ? on : on + "-" + off;
}

void TRegExpr::SetModifierStr(const std::string& modifiers)
{
    bool i = modI_, r = modR_, s = modS_, g = modG_, m = modM_, x = modX_;
    bool value = true;
    for (char c : modifiers) {
        switch (c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c) {
        case '-': value = false; break;
        case 'i': i = value; break;
        case 'r': r = value; break;
        case 's': s = value; break;
        case 'g': g = value; break;
        case 'm': m = value; break;
        case 'x': x = value; break;
        default: throw ERegExpr("TRegExpr: unknown modifier '" + std::string(1, c) + "' in \"" + modifiers + "\"");
        }
    }
    SetModifierI(i);
    SetModifierR(r);
    SetModifierS(s);
    SetModifierG(g);
    SetModifierM(m);
    SetModifierX(x);
}

void TRegExpr::CompileNow()
{
    if (expression_.empty())
        throw ERegExpr("TRegExpr(comp): no expression");
    std::uint32_t options = PCRE2_DOLLAR_ENDONLY;
    if (modI_)
        options |= PCRE2_CASELESS;
    if (modS_)
        options |= PCRE2_DOTALL;
    if (modM_)
        options |= PCRE2_MULTILINE;
    if (!modG_)
        options |= LazyQuantifiers;
    if (modX_)
        options |= PCRE2_EXTENDED;
    code_ = CompileCached(expression_, options);
}

void TRegExpr::Compile()
{
    EnsureCompiled();
}

bool TRegExpr::ReadsUtf8AsBytes()
{
    EnsureCompiled();
    return code_->bytesAlike;
}

bool TRegExpr::MatchAt(std::size_t offset)
{
    EnsureCompiled();
    subExprMatchCount_ = -1;
    limitHit_ = false;
    if (offset > subject_.size())
        return false;
    if (!match_)
        match_ = std::make_unique<zv::RegExprMatch>();
    pcre2_code* code = inputIsUtf8_ && code_->utf && !code_->bytesAlike ? code_->utf : code_->bytes;
    if (match_->forCode != code) {
        pcre2_match_data_free(match_->data);
        match_->data = pcre2_match_data_create_from_pattern(code, nullptr);
        if (!match_->data)
            throw std::bad_alloc();
        match_->forCode = code;
        match_->ovector = pcre2_get_ovector_pointer(match_->data);
        match_->pairs = static_cast<int>(pcre2_get_ovector_count(match_->data));
        ovector_ = match_->ovector;
    }
    // The input was checked once when it was set; an offset inside a character is moved on.
    if (inputIsUtf8_)
        while (offset < subject_.size() && (static_cast<unsigned char>(subject_[offset]) & 0xC0) == 0x80)
            ++offset;
    if (!code_->spanFrom.empty()) {
        lastPath_ = Path::Span;
        return MatchSpanAt(offset);
    }
    lastPath_ = Path::Engine;
    zv::ThreadMatchContext& thread = zv::MatchContextOfThisThread();
    pcre2_match_context* context = thread.context;
    std::uint32_t limit = matchLimit_;
    if (limit == 0) {
        // In steps of 64 K, so that searches over pieces of about one size keep the limit set.
        const std::size_t work = ((subject_.size() - offset) * TRegExpr::MatchStepsPerByte + 0xFFFF) & ~std::size_t{0xFFFF};
        limit = static_cast<std::uint32_t>(std::min<std::size_t>(TRegExpr::MinMatchLimit + work, TRegExpr::MaxMatchLimit));
    }
    if (thread.matchLimit != limit) {
        pcre2_set_match_limit(context, limit);
        thread.matchLimit = limit;
    }
    const auto subject = reinterpret_cast<PCRE2_SPTR>(subject_.data());
    const bool utf = code == code_->utf;
    const std::uint32_t flags = utf ? PCRE2_NO_UTF_CHECK : 0;
    const bool jit = utf ? code_->utfJit : code_->bytesJit;
    // The machine code's own entry skips the checks of the subject the general one repeats on every
    // call; the input's encoding was settled when it was set.
    int rc = jit ? pcre2_jit_match(code, subject, subject_.size(), offset, 0, match_->data, context)
                 : pcre2_match(code, subject, subject_.size(), offset, flags, match_->data, context);
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
        rc = pcre2_match(code, subject, subject_.size(), offset, flags | PCRE2_NO_JIT, match_->data, context);
    if (rc == PCRE2_ERROR_NOMATCH)
        return false;
    if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT ||
        rc == PCRE2_ERROR_JIT_STACKLIMIT) {
        // A pattern that runs away on this input finds nothing in it; the caller goes on with the
        // next article or field instead of spinning for minutes.
        limitHit_ = true;
        Log("TRegExpr(exec): " + PcreMessage(rc) + " for \"" + expression_ + "\" on " +
                std::to_string(subject_.size() - offset) + " bytes; counted as no match",
            LogLevelWarning);
        return false;
    }
    if (rc < 0)
        throw ERegExpr("TRegExpr(exec): " + PcreMessage(rc) + " for \"" + expression_ + "\"");
    // rc is one more than the highest group that took part (0 only if the vector was too small).
    subExprMatchCount_ = rc == 0 ? match_->pairs - 1 : rc - 1;
    return true;
}

bool TRegExpr::MatchSpanAt(std::size_t offset)
{
    // The first start is where the first text first stands, and the shortest run ends at the
    // second text's next place after it; without that, no later start has one either.
    const std::size_t start = zv::FindText(subject_, offset, code_->spanFrom);
    if (start == std::string_view::npos)
        return false;
    const std::size_t end = zv::FindText(subject_, start + code_->spanFrom.size(), code_->spanTo);
    if (end == std::string_view::npos)
        return false;
    PCRE2_SIZE* ovector = match_->ovector;
    ovector[0] = start;
    ovector[1] = end + code_->spanTo.size();
    subExprMatchCount_ = 0;
    return true;
}

bool TRegExpr::Exec(const std::string& input)
{
    SetInputString(input);
    return MatchAt(0);
}

void TRegExpr::SetInputString(const std::string& input)
{
    input_ = input;
    subject_ = input_;
    inputIsUtf8_ = zv::IsValidUtf8(subject_);
    subExprMatchCount_ = -1;
}

void TRegExpr::SetInputView(std::string_view input, bool knownUtf8)
{
    input_.clear();
    // The engine takes no null subject, even an empty one.
    subject_ = input.data() ? input : std::string_view("", 0);
    inputIsUtf8_ = knownUtf8 || zv::IsValidUtf8(subject_);
    subExprMatchCount_ = -1;
}

void TRegExpr::SetInputFrom(const TRegExpr& other)
{
    if (&other != this) {
        if (other.subject_.data() == other.input_.data()) {
            input_ = other.input_;
            subject_ = input_;
        } else {
            input_.clear();
            subject_ = other.subject_;
        }
        inputIsUtf8_ = other.inputIsUtf8_;
    }
    subExprMatchCount_ = -1;
}

bool TRegExpr::ExecPos(std::ptrdiff_t offset)
{
    if (offset < 0)
        throw ERegExpr("TRegExpr(exec): offset must not be negative");
    return MatchAt(static_cast<std::size_t>(offset));
}

bool TRegExpr::ExecNext()
{
    if (subExprMatchCount_ < 0)
        throw ERegExpr("TRegExpr(exec): ExecNext without a successful Exec");
    std::size_t next = static_cast<std::size_t>(MatchPos(0) + MatchLen(0));
    if (MatchLen(0) == 0) {
        // Step over one character so that an empty match is not found again.
        ++next;
        if (inputIsUtf8_)
            while (next < subject_.size() && (static_cast<unsigned char>(subject_[next]) & 0xC0) == 0x80)
                ++next;
    }
    return MatchAt(next);
}

std::ptrdiff_t TRegExpr::MatchPos(int n) const
{
    if (subExprMatchCount_ < 0 || n < 0 || n > subExprMatchCount_)
        return -1;
    const PCRE2_SIZE start = match_->ovector[2 * n];
    return start == PCRE2_UNSET ? -1 : static_cast<std::ptrdiff_t>(start);
}

std::ptrdiff_t TRegExpr::MatchLen(int n) const
{
    const std::ptrdiff_t pos = MatchPos(n);
    if (pos < 0)
        return -1;
    const PCRE2_SIZE* ov = match_->ovector;
    // With \K the end may lie before the start; treat that as empty.
    return ov[2 * n + 1] > ov[2 * n] ? static_cast<std::ptrdiff_t>(ov[2 * n + 1] - ov[2 * n]) : 0;
}

std::string TRegExpr::Match(int n) const
{
    return std::string(MatchView(n));
}

std::string TRegExpr::Substitute(const std::string& templ) const
{
    std::string out;
    std::size_t i = 0;
    while (i < templ.size()) {
        const char c = templ[i++];
        if (c == '$' && i < templ.size()) {
            int group = -1;
            const char d = templ[i];
            if (d >= '0' && d <= '9') {
                group = d - '0';
                ++i;
            } else if (d == '&') {
                group = 0;
                ++i;
            } else if (d == '{') {
                std::size_t j = i + 1;
                int n = 0;
                while (j < templ.size() && templ[j] >= '0' && templ[j] <= '9' && n < 100000)
                    n = n * 10 + (templ[j++] - '0');
                if (j > i + 1 && j < templ.size() && templ[j] == '}') {
                    group = n;
                    i = j + 1;
                }
            }
            if (group >= 0) {
                out += Match(group);
                continue;
            }
        } else if (c == '\\' && i < templ.size()) {
            out += templ[i++];
            continue;
        }
        out += c;
    }
    return out;
}

std::string TRegExpr::Replace(const std::string& input, const std::string& replacement, bool useSubstitution)
{
    std::string out;
    std::size_t prev = 0;
    if (Exec(input)) {
        do {
            const auto pos = static_cast<std::size_t>(MatchPos(0));
            out.append(subject_, prev, pos - prev);
            out += useSubstitution ? Substitute(replacement) : replacement;
            prev = pos + static_cast<std::size_t>(MatchLen(0));
        } while (ExecNext());
    }
    out.append(subject_.substr(prev));
    return out;
}

void TRegExpr::Split(const std::string& input, TStringList& pieces)
{
    pieces.Clear();
    std::size_t prev = 0;
    if (Exec(input)) {
        do {
            const auto pos = static_cast<std::size_t>(MatchPos(0));
            pieces.Add(std::string(subject_.substr(prev, pos - prev)));
            prev = pos + static_cast<std::size_t>(MatchLen(0));
        } while (ExecNext());
    }
    pieces.Add(std::string(subject_.substr(prev)));
}

bool ExecRegExpr(const std::string& expression, const std::string& input)
{
    TRegExpr r(expression);
    return r.Exec(input);
}

std::string ReplaceRegExpr(const std::string& expression, const std::string& input, const std::string& replacement,
                           bool useSubstitution)
{
    TRegExpr r(expression);
    return r.Replace(input, replacement, useSubstitution);
}
