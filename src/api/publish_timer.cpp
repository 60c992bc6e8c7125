#include "api/publish_timer.hpp"

#include "async/process.hpp"
#include "state/child_environment.hpp"
#include "state/file_io.hpp"
#include "state/user_dirs.hpp"

#include <array>
#include <chrono>
#include <cstdlib>
#include <system_error>

namespace quill::api {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view SERVICE_NAME = "quilltide-publish@.service";
constexpr std::string_view TIMER_NAME = "quilltide-publish@.timer";
constexpr auto SYSTEMCTL_LIMIT = std::chrono::seconds(30);

bool is_plain(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
           c == '_' || c == '.';
}

// A value systemd reads from a unit's command line as one word, "%" and all.
std::string unit_word(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c == '%' ? std::string("%%") : std::string(1, c);
    }
    return out + "\"";
}

std::string instance_of(std::string_view folder) {
    return std::string(PUBLISH_UNIT_PREFIX) + systemd_escape_path(folder) + ".timer";
}

async::Task<Result<void>> systemctl(std::vector<std::string> arguments) {
    async::ProcessSpec request;
    request.argv = {"systemctl", "--user"};
    request.argv.insert(request.argv.end(), arguments.begin(), arguments.end());
    request.environment = state::child_environment();
    request.time_limit = SYSTEMCTL_LIMIT;
    request.capture_output = true;
    request.close_stdin = true;
    const async::ProcessOutcome outcome = co_await async::run_process(std::move(request));
    switch (outcome.end) {
    case async::ProcessEnd::Exited:
        if (outcome.code == 0)
            co_return Result<void>{};
        break;
    case async::ProcessEnd::NotStarted:
        co_return fail("systemctl could not start: " + outcome.error);
    case async::ProcessEnd::TimedOut:
        co_return fail("systemctl did not answer within 30 s.");
    case async::ProcessEnd::Signalled:
        break;
    }
    std::string said = outcome.errors.empty() ? outcome.output : outcome.errors;
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r'))
        said.pop_back();
    co_return fail("systemctl failed: " + (said.empty() ? std::string("no reason given") : said));
}

} // namespace

std::string systemd_escape_path(std::string_view path) {
    // Repeated slashes count as one, and the ones at the ends go.
    std::string trimmed;
    for (const char c : path)
        if (c != '/' || (!trimmed.empty() && trimmed.back() != '/'))
            trimmed += c;
    while (!trimmed.empty() && trimmed.back() == '/')
        trimmed.pop_back();
    if (trimmed.empty())
        return "-";
    std::string out;
    for (std::size_t i = 0; i < trimmed.size(); ++i) {
        const char c = trimmed[i];
        if (c == '/') {
            out += '-';
        } else if (is_plain(c) && !(c == '.' && i == 0)) {
            out += c;
        } else {
            static constexpr std::array<char, 17> HEX{"0123456789abcdef"};
            const auto byte = static_cast<unsigned char>(c);
            out += "\\x";
            out += HEX[byte >> 4];
            out += HEX[byte & 15];
        }
    }
    return out;
}

std::string publish_service_text(std::string_view program) {
    return "[Unit]\n"
           "Description=Inkharbor: publish the scheduled posts of %I\n"
           "\n"
           "[Service]\n"
           "Type=oneshot\n"
           "ExecStart=" +
           unit_word(program) + " --publish-due %I\n";
}

std::string publish_timer_text() {
    return "[Unit]\n"
           "Description=Inkharbor: publish the scheduled posts of %I every 15 minutes\n"
           "\n"
           "[Timer]\n"
           "OnCalendar=*:0/15\n"
           "Persistent=true\n"
           "\n"
           "[Install]\n"
           "WantedBy=timers.target\n";
}

fs::path user_units_dir() {
    return state::config_home().value_or(fs::path(".") / ".config") / "systemd" / "user";
}

async::Task<Result<void>> enable_automatic_publishing(std::string folder, std::string program,
                                                      fs::path units_dir) {
    std::error_code ec;
    fs::create_directories(units_dir, ec);
    if (ec)
        co_return fail("Cannot make " + units_dir.string() + ": " + ec.message());
    for (const auto& [name, text] : {std::pair{SERVICE_NAME, publish_service_text(program)},
                                     std::pair{TIMER_NAME, publish_timer_text()}})
        if (auto written =
                state::write_file_atomic(units_dir / name, text, state::Existing::Replace, 0644);
            !written)
            co_return fail("Cannot write " + (units_dir / name).string() + ": " +
                           written.error().message);
    auto reloading = systemctl({"daemon-reload"});
    if (auto reloaded = co_await std::move(reloading); !reloaded)
        co_return reloaded;
    auto enabling = systemctl({"enable", "--now", instance_of(folder)});
    co_return co_await std::move(enabling);
}

async::Task<Result<void>> disable_automatic_publishing(std::string folder, fs::path units_dir) {
    auto disabling = systemctl({"disable", "--now", instance_of(folder)});
    auto disabled = co_await std::move(disabling);
    if (!disabled)
        co_return disabled;
    // The template stays while another project's timer is enabled.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(units_dir / "timers.target.wants", ec))
        if (entry.path().filename().string().starts_with(PUBLISH_UNIT_PREFIX))
            co_return Result<void>{};
    fs::remove(units_dir / SERVICE_NAME, ec);
    fs::remove(units_dir / TIMER_NAME, ec);
    auto reloading = systemctl({"daemon-reload"});
    co_return co_await std::move(reloading);
}

} // namespace quill::api
