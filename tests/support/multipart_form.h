#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvarin::test {

// One part of a multipart/form-data body as a server reads it.
struct FormField {
    std::string name;
    std::optional<std::string> filename;
    std::optional<std::string> content_type;
    std::string data;
};

// The boundary of a "multipart/form-data; boundary=..." header value
// (quoted or not); nothing for another media type or no boundary.
std::optional<std::string> form_boundary(std::string_view content_type);

// Reads a body the way a strict server does: the first line opens with the
// boundary, every part has a Content-Disposition of form-data with a name,
// and the body ends with the closing boundary line. Nothing when any of it
// is off.
std::optional<std::vector<FormField>> parse_form(std::string_view boundary, std::string_view body);

// The first field of that name; nullptr when absent.
const FormField* find_field(const std::vector<FormField>& fields, std::string_view name);

}  // namespace tolvarin::test
