// The documents the program places: one small valid file of each kind that
// encryptors look for, kept in the program as bytes
// (tools/make-placed-templates.py writes them).
#pragma once

#include <cstddef>

enum class DocumentKind { Docx, Xlsx, Pdf, Jpg };
constexpr int kDocumentKindCount = 4;

struct PlacedTemplate {
    const unsigned char* data;
    size_t size;
};

PlacedTemplate TemplateOf(DocumentKind kind);
