#!/usr/bin/env python3
"""Writes watch/PlacedTemplates.cpp: the small documents the program places
(a .docx, an .xlsx, a .pdf and a .jpg), each a valid file that opens in its
program, as byte arrays. Run from the source root; needs ImageMagick's
`convert` for the picture.

Usage: tools/make-placed-templates.py
"""
import io
import subprocess
import zipfile

# A fixed date inside the archives, so that the output is the same on
# every run.
STAMP = (2024, 3, 11, 9, 24, 0)


def archive(parts):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as out:
        for name, text in parts:
            info = zipfile.ZipInfo(name, STAMP)
            info.compress_type = zipfile.ZIP_DEFLATED
            out.writestr(info, text.encode("utf-8"))
    return buffer.getvalue()


RELS = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="{}"/>'
        '</Relationships>')


def docx():
    types = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
             '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
             '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
             '<Default Extension="xml" ContentType="application/xml"/>'
             '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>'
             '</Types>')
    paragraphs = ["會議紀錄", "時間：星期二上午十點", "出席：業務部、財務部",
                  "一、上季營收檢討", "二、下季預算與採購計畫", "三、其他事項"]
    body = "".join(f"<w:p><w:r><w:t>{p}</w:t></w:r></w:p>" for p in paragraphs)
    document = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">'
                f'<w:body>{body}<w:sectPr/></w:body></w:document>')
    return archive([("[Content_Types].xml", types), ("_rels/.rels", RELS.format("word/document.xml")),
                    ("word/document.xml", document)])


def xlsx():
    types = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
             '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
             '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
             '<Default Extension="xml" ContentType="application/xml"/>'
             '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
             '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
             '</Types>')
    workbook = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
                'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
                '<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>')
    workbook_rels = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                     '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                     '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>'
                     '</Relationships>')
    rows = [("項目", "金額"), ("文具", 1250), ("差旅", 8400), ("設備", 23600), ("合計", 33250)]
    cells = []
    for r, row in enumerate(rows, 1):
        out = []
        for c, value in enumerate(row):
            ref = "AB"[c] + str(r)
            if isinstance(value, int):
                out.append(f'<c r="{ref}"><v>{value}</v></c>')
            else:
                out.append(f'<c r="{ref}" t="inlineStr"><is><t>{value}</t></is></c>')
        cells.append(f'<row r="{r}">{"".join(out)}</row>')
    sheet = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
             '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
             f'<sheetData>{"".join(cells)}</sheetData></worksheet>')
    return archive([("[Content_Types].xml", types), ("_rels/.rels", RELS.format("xl/workbook.xml")),
                    ("xl/workbook.xml", workbook), ("xl/_rels/workbook.xml.rels", workbook_rels),
                    ("xl/worksheets/sheet1.xml", sheet)])


def pdf():
    text = b"BT /F1 14 Tf 72 760 Td (Quarterly report) Tj 0 -24 Td (Sales and expenses, draft) Tj ET"
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
        b"/Resources << /Font << /F1 5 0 R >> >> >>",
        b"<< /Length %d >>\nstream\n" % len(text) + text + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return bytes(out)


def jpg():
    return subprocess.run(["convert", "-size", "96x64", "gradient:#7aa6d8-#d8c79a", "-strip",
                           "-quality", "70", "jpeg:-"], check=True, capture_output=True).stdout


def array(name, data):
    lines = []
    for start in range(0, len(data), 20):
        lines.append("    " + ", ".join(f"0x{b:02x}" for b in data[start:start + 20]) + ",")
    return (f"const unsigned char {name}[] = {{\n" + "\n".join(lines) + "\n};\n")


def main():
    kinds = [("kDocx", docx()), ("kXlsx", xlsx()), ("kPdf", pdf()), ("kJpg", jpg())]
    out = ["// Generated by tools/make-placed-templates.py: do not edit.",
           "// The documents the program places, one of each kind, each a valid",
           "// file that opens in its program.",
           '#include "watch/PlacedTemplates.h"', "", "namespace {", ""]
    for name, data in kinds:
        out.append(array(name, data))
    out += ["}  // namespace", "",
            "PlacedTemplate TemplateOf(DocumentKind kind)", "{", "    switch (kind) {"]
    for (name, _), kind in zip(kinds, ["Docx", "Xlsx", "Pdf", "Jpg"]):
        out.append(f"    case DocumentKind::{kind}: return {{{name}, sizeof {name}}};")
    out += ["    }", "    return {kDocx, sizeof kDocx};", "}", ""]
    with open("watch/PlacedTemplates.cpp", "w", encoding="utf-8") as f:
        f.write("\n".join(out))
    for name, data in kinds:
        print(name, len(data))


if __name__ == "__main__":
    main()
