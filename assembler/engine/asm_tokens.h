#pragma once
#include <algorithm>
#include <limits>

#include <QList>

#include "asm_lexer.h"

namespace vasm {

// The statement stream: an indexed token list kept as a gap buffer. Splices happen near the
// parser's position, so moving the gap there costs only the distance moved and a run of
// expansions at one place (a recursive macro) stays linear in the tokens it produces.
class TokenStream {
public:
    TokenStream() = default;
    TokenStream(const QList<Token>& list) : buf_(list), gapStart_(list.size()) {}

    qsizetype size() const { return qsizetype(buf_.size()) - gapLen_; }
    bool isEmpty() const { return size() == 0; }
    const Token& operator[](qsizetype i) const { return buf_.constData()[i < gapStart_ ? i : i + gapLen_]; }
    Token& operator[](qsizetype i) { return buf_.data()[i < gapStart_ ? i : i + gapLen_]; }
    const Token& last() const { return (*this)[size() - 1]; }

    QList<Token> mid(qsizetype pos, qsizetype count) const {
        QList<Token> out;
        pos = std::clamp<qsizetype>(pos, 0, size());
        count = std::clamp<qsizetype>(count, 0, size() - pos);
        out.reserve(count);
        for (qsizetype i = pos; i < pos + count; ++i) out.append((*this)[i]);
        return out;
    }
    QList<Token> toList() const { return mid(0, size()); }

    // The size the stream is not meant to pass: growth stops short of it, so the slack of
    // the gap never adds half again to a stream at its bound.
    void setGrowthCeiling(qsizetype ceiling) { ceiling_ = ceiling; }

    // Replaces removeCount tokens at pos by insert (positions are clamped to the list).
    void splice(qsizetype pos, qsizetype removeCount, const QList<Token>& insert) {
        pos = std::clamp<qsizetype>(pos, 0, size());
        removeCount = std::clamp<qsizetype>(removeCount, 0, size() - pos);
        moveGap(pos + removeCount);
        for (qsizetype i = pos; i < gapStart_; ++i) buf_[i] = Token();
        gapLen_ += gapStart_ - pos;
        gapStart_ = pos;
        const qsizetype n = insert.size();
        if (n > gapLen_) grow(n);
        std::copy(insert.begin(), insert.end(), buf_.begin() + gapStart_);
        gapStart_ += n;
        gapLen_ -= n;
    }

    class const_iterator {
    public:
        const_iterator(const TokenStream* s, qsizetype i) : s_(s), i_(i) {}
        const Token& operator*() const { return (*s_)[i_]; }
        const_iterator& operator++() {
            ++i_;
            return *this;
        }
        bool operator!=(const const_iterator& o) const { return i_ != o.i_; }

    private:
        const TokenStream* s_;
        qsizetype i_;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    void moveGap(qsizetype to) {
        Token* b = buf_.data();
        if (to < gapStart_) {
            std::move_backward(b + to, b + gapStart_, b + gapStart_ + gapLen_);
        } else if (to > gapStart_) {
            std::move(b + gapStart_ + gapLen_, b + to + gapLen_, b + gapStart_);
        }
        gapStart_ = to;
    }
    void grow(qsizetype need) {
        // Growth by half keeps the peak low; the list grows in place where the allocator can
        // (tokens are relocatable), so old and new storage rarely coexist.
        const qsizetype room = std::max<qsizetype>(ceiling_ - size(), 0);
        const qsizetype extra = std::max<qsizetype>(need, std::min<qsizetype>(size() / 2 + 64, room)) - gapLen_;
        buf_.insert(gapStart_ + gapLen_, extra, Token());
        gapLen_ += extra;
    }

    QList<Token> buf_;
    qsizetype gapStart_ = 0;
    qsizetype gapLen_ = 0;
    qsizetype ceiling_ = std::numeric_limits<qsizetype>::max();
};

} // namespace vasm
