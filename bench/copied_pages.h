#pragma once

// Pages of megabytes as programs put them on the clipboard: HTML as a browser copies a long
// page, and pages of tables as a browser copies a report or a spreadsheet copies its rows; each
// with its plain text, as they put it beside.

#include <QString>

#include <limits>

namespace bench {

// No bound on a page's size in that measure.
inline constexpr qsizetype unbounded = std::numeric_limits<qsizetype>::max();

struct CopiedPage {
    QString html;
    QString text;
};

// About `bytes` of HTML (UTF-8) as a browser copies a long page: paragraphs of styled spans,
// emphasis and superscripts, a picture every 2,000 paragraphs; and its plain text. It ends
// sooner once its plain text holds `textCharacters`.
inline CopiedPage copiedPage(qsizetype bytes, qsizetype textCharacters = unbounded) {
    const QString paragraph = QStringLiteral(
        "<p style=\"margin:0 0 8px;line-height:1.6\"><span style=\"color:#333333;"
        "font-family:'Microsoft YaHei',sans-serif;font-size:14px\">第%1段：由已知条件可得"
        "</span><span style=\"font-weight:bold;color:rgb(200,30,30)\"> the area is 3&radic;3/4 "
        "a<sup>2</sup></span>，<em>证毕</em>。</p>\n");
    const QString picture =
        QStringLiteral("<p><img src=\"https://img.example.com/figures/%1.png\" width=\"320\" "
                       "height=\"200\" alt=\"图%1\"></p>\n");
    const QString line = QStringLiteral("第%1段：由已知条件可得 the area is 3√3/4 a2，证毕。\n");
    CopiedPage page;
    page.html = QStringLiteral("<html><body>\n<!--StartFragment-->");
    qsizetype utf8 = 0;
    for (int number = 0; utf8 < bytes && page.text.size() < textCharacters; ++number) {
        QString next = paragraph.arg(number);
        if (number % 2000 == 0)
            next += picture.arg(number / 2000);
        utf8 += next.toUtf8().size();
        page.html += next;
        page.text += line.arg(number);
    }
    page.html += QStringLiteral("<!--EndFragment-->\n</body></html>");
    return page;
}

enum class TableLayout {
    // A report: tables of 20 rows, each with its caption.
    sections,
    // A spreadsheet's rows: one table of them all.
    oneTable,
};

// About `bytes` of HTML (UTF-8) made of tables whose cells hold styled text, as copied from a
// report or a spreadsheet; and its plain text (cells joined by tabs). It ends sooner once its
// plain text holds `textCharacters`.
inline CopiedPage tablePage(qsizetype bytes, TableLayout layout,
                            qsizetype textCharacters = unbounded) {
    const QString cell = QStringLiteral(
        "<td style=\"padding:4px 8px;border:1px solid #d0d0d0;vertical-align:top\">%1</td>");
    const QString table =
        QStringLiteral("<table border=\"1\" cellspacing=\"0\" style=\"border-collapse:collapse;"
                       "width:100%\">");
    const QString tableEnd = QStringLiteral("</tbody></table>\n");
    CopiedPage page;
    page.html = QStringLiteral("<html><body>\n<!--StartFragment-->");
    if (layout == TableLayout::oneTable)
        page.html += table + QStringLiteral("<tbody>\n");
    qsizetype utf8 = 0;
    for (int row = 0; utf8 < bytes && page.text.size() < textCharacters; ++row) {
        QString next;
        if (layout == TableLayout::sections && row % 20 == 0) {
            if (row > 0)
                next += tableEnd;
            next += table +
                    QStringLiteral("<caption>表%1：各步结论</caption><tbody>\n").arg(row / 20 + 1);
        }
        const QString texts[] = {
            QStringLiteral("第%1行").arg(row),
            QStringLiteral("由已知条件可得"),
            QStringLiteral("<b>the area is 3&radic;3/4 a<sup>2</sup></b>"),
            QStringLiteral("<span style=\"color:#c81e1e\">证毕</span>"),
        };
        next += QStringLiteral("<tr>");
        for (const QString &text : texts)
            next += cell.arg(text);
        next += QStringLiteral("</tr>\n");
        utf8 += next.toUtf8().size();
        page.html += next;
        page.text +=
            QStringLiteral("第%1行\t由已知条件可得\tthe area is 3√3/4 a2\t证毕\n").arg(row);
    }
    page.html += tableEnd + QStringLiteral("<!--EndFragment-->\n</body></html>");
    return page;
}

}  // namespace bench
