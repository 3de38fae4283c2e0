// The fault rules of a running host: which paths misbehave, and how.
#pragma once

#include "albumhost.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace albumhost {

// "fail", "drop", "cut", "not-found", "hang", "delay", "declare", "unavailable",
// "throttle": the names of the command-line flags and of the faults file. ("flaky" is not a
// fault of its own: "flaky PATH 503x2" is unavailable the first two times.)
std::optional<Fault> faultNamed(std::string_view name);

// A whole decimal number of at least `low`, nothing else around it; false leaves `out` be.
bool readNumber(std::string_view text, int low, int& out);
const char* faultName(Fault fault);

// One line of a faults file: "ACTION PATH [VALUE]"; delay takes milliseconds, declare the
// pnum text (the rest of the line), throttle bytes a second, flaky KINDxTIMES (KIND one of
// 503, 500, 404, drop, cut, hang). Empty lines and lines starting with "#" give nothing
// and no error.
std::optional<FaultRule> parseFaultLine(std::string_view line, std::string& error);
bool readFaultsFile(const std::string& file, std::vector<FaultRule>& rules, std::string& error);

// The path a request or a rule names, as compared: percent-decoded, query dropped, empty
// segments and a trailing slash removed.
std::string normalPath(std::string_view target);

class FaultRules {
public:
    void add(const FaultRule& rule);
    void clear();

    struct Found {
        std::optional<Fault> fault; // the first rule that matches, delays, throttles and
                                    // counts aside
        int delayMs = 0;            // the delays of every matching rule, added up
        int retryAfterSeconds = 1;  // of the unavailable rule found
        int bytesPerSecond = 0;     // of the first matching throttle; 0: none
    };
    // The rules a request meets; a transient rule counts it as one of its times.
    // paths: the forms under which the request is known (as sent, and as our pages write it).
    Found take(const std::vector<std::string>& paths);
    // The declared count (GBK) of the album known under these paths, if a rule sets one.
    std::optional<std::string> declared(const std::vector<std::string>& paths) const;

private:
    struct Rule {
        std::vector<std::string> forms; // decoded bytes as given, and GBK of UTF-8
        bool prefix = false;
        Fault fault = Fault::serverError;
        int delayMs = 0;
        std::string text;  // GBK
        int timesLeft = 0; // a transient rule's; it is spent at 0
        bool transient = false;
        int retryAfterSeconds = 1;
        int bytesPerSecond = 0;
    };
    static bool matches(const Rule& rule, const std::vector<std::string>& paths);

    mutable std::mutex mutex_;
    std::vector<Rule> rules_;
};

} // namespace albumhost
