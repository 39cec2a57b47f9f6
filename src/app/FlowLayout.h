#pragma once

#include <QLayout>
#include <QList>

// Lays its items out left to right and wraps onto a new row where the width ends, like a toolbar that wraps
// its buttons instead of hiding them behind an overflow arrow.
class FlowLayout : public QLayout
{
public:
    explicit FlowLayout(QWidget* parent = nullptr, int spacing = 2);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

    // Keeps `width` pixels free at the right end of the first row, for a widget that stands there.
    void SetFirstRowReserve(int width);

private:
    // Places the items within `rect` (or only measures, when `place` is false); returns the height used.
    int Arrange(const QRect& rect, bool place) const;

    QList<QLayoutItem*> m_items;
    int m_spacing;
    int m_firstRowReserve = 0;
};
