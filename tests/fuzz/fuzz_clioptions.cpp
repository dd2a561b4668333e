// The command line: NUL-separated arguments. A command line that is taken
// holds values within their bounds, and a Host that parses.

#include "FuzzInput.h"

#include "cli/CliOptions.h"
#include "run/ConnectionSettings.h"
#include "run/HostField.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QStringList arguments = InputFields(data, size);
    // On empty input the split yields one empty field, so clearing it makes empty input mean no
    // arguments at all rather than one empty argument.
    if (size == 0)
        arguments.clear();
    TCliOptions options;
    try {
        options = ParseCliArguments(arguments);
    } catch (const EUsageError&) {
        return 0;
    }
    FUZZ_CHECK(options.TimeoutSeconds >= 0 && options.TimeoutSeconds <= TCliOptions::MaxTimeoutSeconds);
    FUZZ_CHECK(!options.Retries || (*options.Retries >= 0 && *options.Retries <= TCliOptions::MaxRetries));
    FUZZ_CHECK(!options.RetryDelaySeconds
               || (*options.RetryDelaySeconds >= 0 && *options.RetryDelaySeconds <= TCliOptions::MaxRetryDelaySeconds));
    // A --tls value the command-line parser accepts must also be accepted by the run's own parser;
    // any Exception aborts so libFuzzer keeps the input.
    if (!options.Security.isEmpty()) {
        try {
            ParseSecurity(options.Security);
        } catch (const Exception&) {
            FUZZ_CHECK(!"--tls was taken but the run does not know it");
        }
    }
    if (!options.Protocol.isEmpty()) {
        try {
            ParseProtocol(options.Protocol);
        } catch (const Exception&) {
            FUZZ_CHECK(!"--protocol was taken but the run does not know it");
        }
    }
    // Help is tested before Version, so when both flags are set the mode must be Help.
    if (options.Help)
        FUZZ_CHECK(options.Mode == TCliMode::Help);
    else if (options.Version)
        FUZZ_CHECK(options.Mode == TCliMode::Version);
    if (options.Mode == TCliMode::Run || options.Mode == TCliMode::Check) {
        FUZZ_CHECK(!options.ScriptFile.isEmpty());
        FUZZ_CHECK(options.WindowArguments.isEmpty());
    }
    // Window arguments are taken from the command line, so there can be no more of them than there
    // were arguments.
    if (options.Mode == TCliMode::Window)
        FUZZ_CHECK(options.WindowArguments.size() <= arguments.size());
    for (const auto& parameter : options.Parameters)
        FUZZ_CHECK(!parameter.first.isEmpty());
    if (!options.Host.isEmpty()) {
        try {
            THostField::Parse(options.Host);
        } catch (const Exception&) {
            FUZZ_CHECK(!"--host was taken but does not parse");
        }
    }
    return 0;
}
