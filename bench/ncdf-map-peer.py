#!/usr/bin/python3
# The xarray + dask peer of the netCDF map bench (bench/ncdf-map.R), as a whole command: the
# correlation map of the index with every cell of a netCDF variable, end to end from the file.
#
#   ncdf-map-peer.py FILE VAR INDEX OUT THREADS
#
# xr.corr(index, field, dim="time") on the field opened lazily with dask, computed on dask's
# threaded scheduler with THREADS workers. The dask chunks follow the file's own: a chunked
# file's chunks whole, as many along time as make about 48 times (so that no chunk of the file
# is decompressed twice), and in a file without chunks 48 times of the whole grid. (Cut along
# latitude instead, with all times in each piece, a file chunked a time at a time is
# decompressed once per piece: 3 to 4 times slower here, though with a smaller peak memory, as
# the time means are then taken a piece at a time.) THREADS 0 only imports what the
# command imports and stops (the start-up alone). INDEX is a text file of one value per line;
# the map goes to OUT as raw float64, lon varying fastest (the file's order).
import sys

import dask
import numpy as np
import xarray as xr

file, var, index, out, threads = sys.argv[1:6]
threads = int(threads)
if threads == 0:
    np.zeros(0).tofile(out)
    sys.exit(0)
idx = np.loadtxt(index)
with dask.config.set(scheduler="threads", num_workers=threads):
    with xr.open_dataset(file) as head:
        dims = list(head[var].dims)
        on_disk = head[var].encoding.get("chunksizes")
    if on_disk:
        chunks = dict(zip(dims, on_disk))
        chunks["time"] *= max(1, round(48 / chunks["time"]))
    else:
        chunks = {d: -1 for d in dims}
        chunks["time"] = 48
    x = xr.open_dataset(file, chunks=chunks)[var]
    i = xr.DataArray(idx, dims="time", coords={"time": x["time"]})
    r = xr.corr(i, x, dim="time").compute()
np.asarray(r.values, dtype=np.float64).tofile(out)
