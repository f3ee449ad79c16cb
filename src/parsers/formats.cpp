/*
 * Maps a file name to a reader or writer format through one FormatRules table: reader_format uses
 * an explicit format= value or else the path's extension, writer_format always uses the extension,
 * and format_named matches that name against the table, then tries the otherwise format before
 * refusing.
 */
#include "parsers/formats.hpp"

#include "support/format.hpp"
#include "support/letter_case.hpp"
#include "support/utf8.hpp"

namespace zorq::parsers {

namespace {

Result<FileFormat> format_named(const FormatRules& rules, std::string name) {
    // The refusal quotes the name, and a message must stay valid text.
    if (!text::is_valid_utf8(name)) name.clear();
    if (rules.ignore_case) name = text::to_lower(name);
    for (const FormatName& known : rules.names)
        if (known.name == name) return known.format;
    // trajectory_reading sets otherwise, so it never reaches its empty refusal text.
    if (rules.otherwise) return *rules.otherwise;
    return fail(text::format(rules.refusal, name));
}

}  // namespace

std::string path_ending(std::string_view path) {
    std::size_t dot = path.rfind('.');
    return dot == std::string_view::npos ? std::string() : std::string(path.substr(dot + 1));
}

Result<FileFormat> reader_format(const FormatRules& rules, std::string_view path,
                                 std::optional<std::string_view> named) {
    return format_named(rules, named ? std::string(*named) : rules.extension_of(path));
}

Result<FileFormat> writer_format(const FormatRules& rules, std::string_view path) {
    return format_named(rules, rules.extension_of(path));
}

}  // namespace zorq::parsers
