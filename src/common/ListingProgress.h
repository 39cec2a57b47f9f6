#pragma once

// What a window shows while a long run goes through rows (a listing, an export); Step follows every row.
class ListingProgress
{
public:
    virtual ~ListingProgress() = default;
    virtual void Start(int count) = 0;
    virtual void Step(int row, int count) = 0;
    virtual void Finish(int count) = 0;
};
