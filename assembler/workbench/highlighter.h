#pragma once
// Colours Z80 assembler source one line at a time: words and numbers, then string
// and character literals, then a comment.
#include <QList>
#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

class AsmHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    explicit AsmHighlighter(QTextDocument* document);

    struct Rule {
        QRegularExpression pattern;
        QTextCharFormat format;
    };
    QList<Rule> rules;
    QTextCharFormat commentFormat;
    QTextCharFormat stringFormat;
    QRegularExpression commentExpression;
    QRegularExpression stringExpression;
    QRegularExpression charExpression;

protected:
    void highlightBlock(const QString& text) override;
};
