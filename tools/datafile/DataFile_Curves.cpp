// Animation curves: the ACRV chunk.
#include "tools/datafile/DataFile_Image.h"
#include "tools/datafile/DataFile_Objects.h"

// Appends the curves chunk to the sink, each curve followed directly by its channels and their
// points. Only curves are reached by offset; channels and points must be read in sequence by their
// counts.
void DataFile_WriteCurves(ChunkSink& sink, const DataFileDesc& d) {
    // Without curves the chunk is left out altogether, not written with a count of 0.
    if (d.curves.empty()) return;
    DataFileBytes out(sink.bytes, sink.texts);
    const size_t c = out.BeginChunk("ACRV");
    out.U32(1);  // format word; the runner does not read it
    const size_t table = out.OffsetTable(d.curves.size());
    for (size_t i = 0; i < d.curves.size(); ++i) {
        const DataFileCurve& curve = d.curves[i];
        // Filled in just before the curve's first field, so the offset leads to its name word.
        out.Patch(table + 4 * i, uint32_t(out.Pos()));
        out.Text(curve.name);
        out.U32(0);  // not read by the runner
        out.I32(int32_t(curve.channels.size()));
        for (const DataFileCurveChannel& channel : curve.channels) {
            out.Text(channel.name);
            out.I32(channel.type);
            out.I32(channel.iterations);
            out.I32(int32_t(channel.points.size()));
            for (const DataFileCurvePoint& p : channel.points)
                for (float f : {p.x, p.value, p.inDx, p.inDy, p.outDx, p.outDy}) out.F32(f);
        }
    }
    out.EndChunk(c);
}
