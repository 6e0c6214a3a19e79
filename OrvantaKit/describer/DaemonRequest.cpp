#include "OrvantaKit/describer/DaemonRequest.hpp"

#include <nlohmann/json.hpp>

namespace orvanta {
namespace {

template <typename T>
void readOptional(const nlohmann::json& object, const char* key, std::optional<T>& field) {
    if (auto member = object.find(key); member != object.end())
        field = member->get<T>();
}

} // namespace

std::string DaemonRequest::encodedLine() const {
    nlohmann::json object = nlohmann::json::object();
    object["cmd"] = cmd;
    if (imagePath)
        object["image_path"] = *imagePath;
    if (verbosity)
        object["verbosity"] = *verbosity;
    if (useOCR)
        object["use_ocr"] = *useOCR;
    if (ocrLines)
        object["ocr_lines"] = *ocrLines;
    if (question)
        object["question"] = *question;
    if (ocrLineBoxes)
        object["ocr_line_boxes"] = *ocrLineBoxes;
    if (ocrLineWordHeights)
        object["ocr_line_word_heights"] = *ocrLineWordHeights;
    if (changesOnly)
        object["changes_only"] = *changesOnly;
    if (language)
        object["language"] = *language;
    // Invalid UTF-8 in recognised text must not make the whole request fail.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

DaemonRequest DaemonRequest::decode(std::string_view line) {
    nlohmann::json object = nlohmann::json::parse(line);
    DaemonRequest request;
    request.cmd = object.at("cmd").get<std::string>();
    readOptional(object, "image_path", request.imagePath);
    readOptional(object, "verbosity", request.verbosity);
    readOptional(object, "use_ocr", request.useOCR);
    readOptional(object, "ocr_lines", request.ocrLines);
    readOptional(object, "question", request.question);
    readOptional(object, "ocr_line_boxes", request.ocrLineBoxes);
    readOptional(object, "ocr_line_word_heights", request.ocrLineWordHeights);
    readOptional(object, "changes_only", request.changesOnly);
    readOptional(object, "language", request.language);
    return request;
}

} // namespace orvanta
