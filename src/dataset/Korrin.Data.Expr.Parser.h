// SPDX-License-Identifier: GPL-3.0-or-later
// Scanner and recursive-descent parser of the dataset filter language. They turn
// a filter text once into a tree and the list of syntax errors it holds; the
// evaluator walks the tree for every row. Used only by Korrin.Data.Expr.
#pragma once

#include "dataset/Korrin.Data.Like.h"

#include <QString>
#include <QVector>

#include <memory>
#include <vector>

namespace ExprParser {

// Terminal symbols; the numbers are also the codes of the "... expected" errors.
enum TSymbol : int {
    symEOF = 0,
    symIdent,
    symInteger,
    symFloat,
    symString,
    symEqual,
    symGreater,
    symLess,
    symNotEqual,
    symGreaterEqual,
    symLessEqual,
    symAND,
    symOR,
    symIS,
    symNOT,
    symNULL,
    symLIKE,
    symPlus,
    symMinus,
    symBETWEEN,
    symIN,
    symComma,
    symTimes,
    symSlash,
    symTRUE,
    symFALSE,
    symOpen,
    symClose,
    symNoSym
};

constexpr int ErrInvalidFactor = 29;
constexpr int ErrInvalidTerm = 30;
constexpr int ErrNumberConversion = 201;
// The tree would grow deeper than evaluation can safely recurse.
constexpr int ErrTooDeep = 202;
constexpr int MaxTreeHeight = 1000;

struct TToken {
    int Kind = symEOF;
    QString Text;
    int Pos = 0; // 0-based character position
    int Line = 1;
    int Col = 1;
};

// Cuts the text into tokens on demand; a character that starts no token gives symNoSym.
class TScanner {
public:
    explicit TScanner(const QString &AText);
    TToken Next();

private:
    QChar At(int APos) const { return APos < FText.size() ? FText[APos] : QChar(); }
    bool Has(int APos) const { return APos < FText.size(); }
    void ScanNumber(TToken &AToken);
    // Counts a line inside a quoted name, for the positions of later errors.
    void NoteLineBreak(QChar AChar);

    QString FText;
    int FPos = 0;
    int FLine = 1;
    int FLineStart = 0;
};

enum class TNodeKind {
    Missing, // an operand that a syntax error left out: null
    Integer,
    Float,
    String,
    Null,
    Boolean,
    Identifier,
    Compare,
    And,
    Or,
    IsNull,
    Like,
    Add,
    Subtract,
    Multiply,
    Divide,
    Between,
    In,
    Not,
    Negate,
    Plus
};

struct TNode {
    TNodeKind Kind = TNodeKind::Missing;
    int Op = 0;        // Compare: the comparison symbol; IsNull and Like: 1 when negated
    qint64 Int = 0;    // Integer; Boolean as 0/1
    double Float = 0;  // Float
    QString Text;      // String, Identifier
    int Resolved = -1; // Identifier: the owner's handle for the name, -1 for none
    std::vector<std::unique_ptr<TNode>> Args;
    int Height = 1; // longest path to a leaf, kept below MaxTreeHeight
    // Written in parentheses of its own: a reader with other precedences groups it the same.
    bool Parenthesized = false;
    // String: which string of the text it is, counted from 0 in text order.
    int Ordinal = -1;
    // Like whose pattern is a string literal: the pattern read once, at compile time.
    std::unique_ptr<TLikePattern> Pattern;
};

struct TSyntaxError {
    int Code = 0;
    int Line = 0;
    int Col = 0;
    QString Data;
};

struct TCompiled {
    std::unique_ptr<TNode> Root;
    QVector<TSyntaxError> Errors;
    // The expression ends the text: the language ignores what follows a complete one.
    bool ReadWhole = false;
};

// Parses AText. Never throws on bad syntax: errors are recorded (none closer
// than two symbols to the previous one) and parsing goes on, so the tree always
// evaluates to something.
TCompiled Compile(const QString &AText);

} // namespace ExprParser
