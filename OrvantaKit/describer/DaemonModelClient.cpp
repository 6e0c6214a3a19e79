#include "OrvantaKit/describer/DaemonModelClient.hpp"

#include "OrvantaKit/core/ChildProcess.hpp"
#include "OrvantaKit/describer/ModelProvisioningError.hpp"

#include <cerrno>
#include <csignal>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>
#include <thread>
#include <unicode/utf8.h>
#include <unistd.h>
#include <vector>

namespace orvanta {
namespace {

using nlohmann::json;

// Reads a descriptor to its end, calling `onBytes` for every read.
template <typename OnBytes> void readToEnd(int fd, OnBytes onBytes) {
    char buffer[65536];
    for (;;) {
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        onBytes(buffer, static_cast<std::size_t>(count));
    }
}

// Invalid UTF-8 sequences become U+FFFD.
std::string repairedUTF8(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto c = static_cast<unsigned char>(bytes[i]);
        std::size_t length = c < 0x80           ? 1
                             : (c >> 5) == 0x6  ? 2
                             : (c >> 4) == 0xE  ? 3
                             : (c >> 3) == 0x1E ? 4
                                                : 0;
        bool valid = length > 0 && i + length <= bytes.size();
        for (std::size_t k = 1; valid && k < length; ++k)
            valid = (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
        if (valid) {
            out.append(bytes, i, length);
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

std::string trimmed(const std::string& text) {
    const char* space = " \t\r\n\v\f";
    auto first = text.find_first_not_of(space);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

bool isUTF8(std::string_view text) {
    const int64_t length = int64_t(text.size());
    for (int64_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(text.data(), i, length, c);
        if (c < 0)
            return false;
    }
    return true;
}

const json* member(const json& object, const char* key) {
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

bool requireBool(const json& object, const char* key) {
    const json* value = member(object, key);
    if (!value)
        throw std::runtime_error(std::string("keyNotFound(\"") + key + "\")");
    if (!value->is_boolean())
        throw std::runtime_error(std::string("typeMismatch(Bool, \"") + key + "\")");
    return value->get<bool>();
}

std::string requireString(const json& object, const char* key) {
    const json* value = member(object, key);
    if (!value)
        throw std::runtime_error(std::string("keyNotFound(\"") + key + "\")");
    if (!value->is_string())
        throw std::runtime_error(std::string("typeMismatch(String, \"") + key + "\")");
    return value->get<std::string>();
}

std::optional<std::string> optionalString(const json& object, const char* key) {
    const json* value = member(object, key);
    if (!value || value->is_null())
        return std::nullopt;
    if (!value->is_string())
        throw std::runtime_error(std::string("typeMismatch(String, \"") + key + "\")");
    return value->get<std::string>();
}

} // namespace

DaemonModelClient::DaemonModelClient(DaemonDescriberConfig config,
                                     std::map<std::string, std::string> environment)
    : config_(std::move(config)), environment_(std::move(environment)) {}

ModelStatus DaemonModelClient::modelsStatus(const std::filesystem::path& hfHome) {
    const std::string command = "models_status";
    return decodeStatus(execute(command, hfHome, [](const ModelDownloadProgress&) {}), command);
}

ModelStatus DaemonModelClient::downloadModels(const std::filesystem::path& hfHome,
                                              const ModelDownloadProgressHandler& progress) {
    const std::string command = "download_models";
    return decodeStatus(execute(command, hfHome, progress), command);
}

std::string DaemonModelClient::execute(const std::string& command,
                                       const std::filesystem::path& hfHome,
                                       const ModelDownloadProgressHandler& progress) const {
    if (config_.pythonPath.empty() || config_.daemonScriptPath.empty())
        throw ModelProvisioningError::daemon("daemon path is not resolved");

    ChildProcess::Options options;
    options.executable = config_.pythonPath;
    options.arguments = {config_.daemonScriptPath};
    options.extraEnvironment = environment_;
    options.extraEnvironment["HF_HOME"] = hfHome.string();
    options.pipeStderr = true;
    ChildProcess child(options); // a launch failure passes as the system's error

    std::mutex errorLock;
    std::string errorBytes;
    std::thread errorReader([&] {
        readToEnd(child.stderrFd(), [&](const char* data, std::size_t count) {
            std::lock_guard lock(errorLock);
            errorBytes.append(data, count);
        });
    });
    // Leaving early: stop the child so its error output ends and the reader returns.
    struct JoinOnExit {
        ChildProcess& child;
        std::thread& thread;
        ~JoinOnExit() {
            if (!thread.joinable())
                return;
            child.signal(SIGTERM);
            thread.join();
        }
    } joinOnExit{child, errorReader};

    // A folder whose name is not UTF-8 (a home folder named in another encoding) cannot be
    // JSON text; the daemon then takes it from HF_HOME, which carries any bytes.
    json message{{"cmd", command}};
    if (isUTF8(hfHome.native()))
        message["target_dir"] = hfHome.string();
    std::string request = message.dump() + "\n";
    if (!child.writeToStdin(request)) {
        int code = errno ? errno : EPIPE;
        child.signal(SIGTERM);
        child.wait();
        throw std::system_error(code, std::generic_category(), "writing the model command");
    }
    child.closeStdin();

    std::optional<std::string> finalReply;
    std::string buffer;
    readToEnd(child.stdoutFd(), [&](const char* data, std::size_t count) {
        buffer.append(data, count);
        std::size_t newline;
        while ((newline = buffer.find('\n')) != std::string::npos) {
            std::string line = buffer.substr(0, newline);
            buffer.erase(0, newline + 1);
            if (line.empty())
                continue;
            if (auto step = decodeProgress(line))
                progress(*step);
            else
                finalReply = std::move(line);
        }
    });

    int status = ChildProcess::exitCode(child.wait());
    errorReader.join();
    std::string standardError;
    {
        std::lock_guard lock(errorLock);
        standardError = errorBytes;
    }

    if (status != 0 || !finalReply)
        throw ModelProvisioningError::daemon(
            failureDetail(command, status, finalReply, standardError));
    if (auto reported = reportedFailureDetail(finalReply, standardError))
        throw ModelProvisioningError::daemon(*reported);
    return *finalReply;
}

std::optional<ModelDownloadProgress> DaemonModelClient::decodeProgress(const std::string& line) {
    json object = json::parse(line, nullptr, false);
    if (!object.is_object())
        return std::nullopt;
    const json* flag = member(object, "progress");
    const json* model = member(object, "current_model");
    const json* percent = member(object, "percent");
    const json* bytes = member(object, "bytes");
    if (!flag || !flag->is_boolean() || !flag->get<bool>() || !model || !model->is_string() ||
        !percent || !percent->is_number_integer() || !bytes || !bytes->is_number_integer())
        return std::nullopt;
    return ModelDownloadProgress{model->get<std::string>(), percent->get<int>(),
                                 bytes->get<std::int64_t>()};
}

ModelStatus DaemonModelClient::decodeStatus(const std::string& data, const std::string& command) {
    try {
        json object = json::parse(data);
        if (!object.is_object())
            throw std::runtime_error("typeMismatch(Dictionary, the reply is not an object)");
        ModelStatus status;
        status.ok = requireBool(object, "ok");
        const json* models = member(object, "models");
        if (!models)
            throw std::runtime_error("keyNotFound(\"models\")");
        if (!models->is_object())
            throw std::runtime_error("typeMismatch(Dictionary, \"models\")");
        for (const auto& [name, entry] : models->items()) {
            if (!entry.is_object())
                throw std::runtime_error("typeMismatch(Dictionary, \"models." + name + "\")");
            status.models[name] =
                ModelStatus::Entry{requireString(entry, "repo_id"), requireBool(entry, "complete")};
        }
        status.complete = requireBool(object, "complete");
        status.error = optionalString(object, "error");
        return status;
    } catch (const std::exception& error) {
        throw ModelProvisioningError::daemon(command +
                                             " returned an invalid response: " + error.what());
    }
}

std::string DaemonModelClient::failureDetail(const std::string& command, int terminationStatus,
                                             const std::optional<std::string>& finalReply,
                                             const std::string& standardError) {
    std::string text =
        command + " failed with exit status " + std::to_string(terminationStatus) + ".";
    if (auto reply = lastMeaningfulLines(finalReply))
        text += " Daemon response: " + *reply;
    if (auto errors = lastMeaningfulLines(standardError))
        text += " Daemon stderr: " + *errors;
    return text;
}

std::optional<std::string>
DaemonModelClient::reportedFailureDetail(const std::optional<std::string>& finalReply,
                                         const std::string& standardError) {
    if (!finalReply)
        return std::nullopt;
    std::optional<std::string> error;
    try {
        json object = json::parse(*finalReply);
        if (!object.is_object() || requireBool(object, "ok"))
            return std::nullopt;
        error = optionalString(object, "error");
    } catch (const std::exception&) {
        return std::nullopt;
    }
    std::string text = error ? *error : lastMeaningfulLines(finalReply).value_or("");
    if (auto errors = lastMeaningfulLines(standardError))
        text += (text.empty() ? "" : " ") + std::string("Daemon stderr: ") + *errors;
    return text;
}

std::optional<std::string>
DaemonModelClient::lastMeaningfulLines(const std::optional<std::string>& data,
                                       std::size_t maximumCount) {
    if (!data || data->empty())
        return std::nullopt;
    std::vector<std::string> lines;
    std::istringstream stream(repairedUTF8(*data));
    for (std::string line; std::getline(stream, line);) {
        line = trimmed(line);
        if (!line.empty())
            lines.push_back(line);
    }
    if (lines.empty())
        return std::nullopt;
    std::string joined;
    for (std::size_t i = lines.size() > maximumCount ? lines.size() - maximumCount : 0;
         i < lines.size(); ++i)
        joined += (joined.empty() ? "" : " | ") + lines[i];
    return joined;
}

} // namespace orvanta
