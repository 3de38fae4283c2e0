#include "faults.h"

#include "hostpath.h"

#include "gb18030.h"
#include "textbits.h"

#include <charconv>
#include <fstream>

namespace albumhost {

bool readNumber(std::string_view text, int low, int& out) {
    int value = 0;
    // The whole text must be a number: "12ms" stops early and fails, as does an empty text. On any
    // failure, out is left as it was.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < low)
        return false;
    out = value;
    return true;
}

namespace {

struct NamedFault {
    const char* name;
    Fault fault;
};
constexpr NamedFault namedFaults[] = {
    {"fail", Fault::serverError},
    {"drop", Fault::drop},
    {"cut", Fault::cutOff},
    {"not-found", Fault::notFound},
    {"hang", Fault::hang},
    {"delay", Fault::delay},
    {"declare", Fault::declaredCount},
    {"unavailable", Fault::unavailable},
    {"throttle", Fault::throttle},
};

// What "flaky PATH KINDxTIMES" may make a path do for a while.
constexpr NamedFault flakyKinds[] = {
    {"503", Fault::unavailable}, {"500", Fault::serverError}, {"404", Fault::notFound},
    {"drop", Fault::drop},       {"cut", Fault::cutOff},      {"hang", Fault::hang},
};

// "503x2": unavailable the first two times.
bool readFlaky(std::string_view value, FaultRule& rule) {
    // The last 'x' splits kind from count, so "dropx1" gives kind "drop" and a count of 1; a count
    // below 1 fails.
    const std::size_t x = value.rfind('x');
    if (x == std::string_view::npos || !readNumber(value.substr(x + 1), 1, rule.times))
        return false;
    for (const auto& kind : flakyKinds) {
        if (value.substr(0, x) == kind.name) {
            rule.fault = kind.fault;
            return true;
        }
    }
    return false;
}

std::string_view nextWord(std::string_view& s) {
    s = trimmed(s, true);
    std::size_t end = s.find_first_of(" \t");
    std::string_view word = s.substr(0, end);
    // The rest keeps its leading blank, which the next call trims away.
    s = end == std::string_view::npos ? std::string_view() : s.substr(end);
    return word;
}

} // namespace

std::optional<Fault> faultNamed(std::string_view name) {
    for (const auto& named : namedFaults) {
        if (name == named.name)
            return named.fault;
    }
    return std::nullopt;
}

const char* faultName(Fault fault) {
    for (const auto& named : namedFaults) {
        if (fault == named.fault)
            return named.name;
    }
    return "?";
}

std::optional<FaultRule> parseFaultLine(std::string_view line, std::string& error) {
    std::string_view rest = trimmed(line, true);
    // A blank or comment line gives no rule and leaves error untouched; readFaultsFile tells this
    // apart from a failure by the error being empty.
    if (rest.empty() || rest.front() == '#')
        return std::nullopt;
    std::string_view action = nextWord(rest);
    std::string_view path = nextWord(rest);
    std::string_view value = trimmed(rest, true);
    const bool flaky = action == "flaky";
    // Flaky starts as unavailable only to pass the check below; readFlaky sets the real kind.
    auto fault = flaky ? std::optional<Fault>(Fault::unavailable) : faultNamed(action);
    if (!fault) {
        error = "unknown action \"" + std::string(action) + "\"";
        return std::nullopt;
    }
    if (path.empty() || path.front() != '/') {
        error = "\"" + std::string(action) + "\" wants a path starting with /";
        return std::nullopt;
    }
    FaultRule rule{std::string(path), *fault, 0, {}};
    if (flaky) {
        if (!readFlaky(value, rule)) {
            error = "flaky wants KINDxTIMES after the path (503x2, dropx1, ...)";
            return std::nullopt;
        }
    } else if (*fault == Fault::delay) {
        if (!readNumber(value, 0, rule.delayMs)) {
            error = "delay wants milliseconds after the path";
            return std::nullopt;
        }
    } else if (*fault == Fault::throttle) {
        if (!readNumber(value, 1, rule.bytesPerSecond)) {
            error = "throttle wants bytes a second after the path";
            return std::nullopt;
        }
    } else if (*fault == Fault::declaredCount) {
        // Whatever follows the path is kept as the declared text, even when it is empty or holds
        // spaces.
        rule.text = std::string(value);
    } else if (!value.empty()) {
        error = "\"" + std::string(action) + "\" takes no value";
        return std::nullopt;
    }
    return rule;
}

bool readFaultsFile(const std::string& file, std::vector<FaultRule>& rules, std::string& error) {
    std::ifstream in(file);
    if (!in) {
        error = "cannot read " + file;
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::string lineError;
        auto rule = parseFaultLine(line, lineError);
        // The first bad line ends the read, and rules from earlier lines stay appended to rules.
        if (!lineError.empty()) {
            error = file + ":" + std::to_string(number) + ": " + lineError;
            return false;
        }
        if (rule)
            rules.push_back(*rule);
    }
    return true;
}

std::string normalPath(std::string_view target) {
    // The query and fragment are cut off, empty segments are dropped and each segment is
    // percent-decoded: "/a//b%20c/?x" becomes "/a/b c", and "" becomes "/".
    std::string_view path = target.substr(0, target.find_first_of("?#"));
    std::string out;
    std::size_t start = 0;
    // Using <= lets the segment after the last slash be read; start then passes the size and the
    // loop ends.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start) {
            out.push_back('/');
            out.append(percentDecode(path.substr(start, end - start)));
        }
        start = end + 1;
    }
    return out.empty() ? std::string("/") : out;
}

void FaultRules::add(const FaultRule& given) {
    Rule rule;
    std::string path = given.path;
    if (!path.empty() && path.back() == '*') {
        rule.prefix = true;
        path.pop_back();
    }
    std::string normal = rule.prefix ? percentDecode(path) : normalPath(path);
    rule.forms.push_back(normal);
    std::string gbk = asGbk(normal);
    // The asGbk form is kept as a second form only when it differs, so a rule matches a path in
    // either form.
    if (gbk != normal)
        rule.forms.push_back(gbk);
    rule.fault = given.fault;
    rule.delayMs = given.delayMs;
    rule.text = asGbk(given.text);
    // A count of 0 makes a rule permanent; a positive count is spent by take.
    rule.transient = given.times > 0;
    rule.timesLeft = given.times;
    rule.retryAfterSeconds = given.retryAfterSeconds;
    rule.bytesPerSecond = given.bytesPerSecond;
    std::lock_guard lock(mutex_);
    rules_.push_back(std::move(rule));
}

void FaultRules::clear() {
    std::lock_guard lock(mutex_);
    rules_.clear();
}

bool FaultRules::matches(const Rule& rule, const std::vector<std::string>& paths) {
    for (const std::string& form : rule.forms) {
        for (const std::string& path : paths) {
            // In prefix mode, a path shorter than the form fails compare and does not match.
            if (rule.prefix ? path.compare(0, form.size(), form) == 0 : path == form)
                return true;
        }
    }
    return false;
}

FaultRules::Found FaultRules::take(const std::vector<std::string>& paths) {
    Found found;
    std::lock_guard lock(mutex_);
    for (Rule& rule : rules_) {
        // Declared rules are answered only by declared. A transient rule with no times left stays
        // in the list but is passed over.
        if (rule.fault == Fault::declaredCount || (rule.transient && rule.timesLeft <= 0) ||
            !matches(rule, paths))
            continue;
        bool applies = true;
        if (rule.fault == Fault::delay) {
            // Delays add up: matching rules of 100 and 200 ms give 300.
            found.delayMs += rule.delayMs;
        } else if (rule.fault == Fault::throttle) {
            // Rules are walked in the order they were added, so the first matching throttle, and
            // likewise the first other fault, wins; later ones neither act nor spend a time.
            applies = found.bytesPerSecond == 0;
            if (applies)
                found.bytesPerSecond = rule.bytesPerSecond;
        } else {
            applies = !found.fault;
            if (applies) {
                found.fault = rule.fault;
                found.retryAfterSeconds = rule.retryAfterSeconds;
            }
        }
        // Only a rule that acted spends one of its times.
        if (applies && rule.transient)
            --rule.timesLeft;
    }
    return found;
}

std::optional<std::string> FaultRules::declared(const std::vector<std::string>& paths) const {
    std::lock_guard lock(mutex_);
    for (const Rule& rule : rules_) {
        // The first matching rule in added order wins, and its text comes back already converted
        // by asGbk.
        if (rule.fault == Fault::declaredCount && matches(rule, paths))
            return rule.text;
    }
    return std::nullopt;
}

} // namespace albumhost
