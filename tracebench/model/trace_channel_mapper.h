#pragma once
// Which trace-table slot is measurement n of channel c: the addresses remote
// control uses. Positions keep their numbers; a removed trace leaves a hole (-1).
#include <array>

#include <QVector>

class ApplicationSettings;

class TraceChannelMapper {
public:
    static constexpr int NumChannels = 8;
    // Positions read per channel from a file; more than the trace table can hold.
    static constexpr int MaxLoadedPositions = 256;

    void Clear();
    void DeleteChannel(int ch);
    // Grows the list with holes up to pos, then stores trace at pos.
    void SetPos(int ch, int pos, int trace);
    // The slot at the position; -1 for a hole or a position outside the list.
    int GetPos(int ch, int pos) const;
    bool IsDefined(int ch, int pos) const;
    // The first hole, or the list length when there is none.
    int GetNextAvailablePos(int ch) const;
    // Clears the first position holding trace, searching channel 0 upwards.
    void Remove(int trace);
    QVector<int> GetTracesOnChannel(int ch) const;
    // Positions (measurement number - 1) that hold a slot.
    QVector<int> GetSCPITracesOnChannel(int ch) const;

    void SavePreset(ApplicationSettings& s) const;
    void LoadPreset(ApplicationSettings& s);
    void PrintMapping() const;

private:
    static bool ValidChannel(int ch) { return ch >= 0 && ch < NumChannels; }

    std::array<QVector<int>, NumChannels> m_lists;
};
