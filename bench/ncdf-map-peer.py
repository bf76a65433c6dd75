#!/usr/bin/python3
# The xarray + dask peer of the netCDF map bench (bench/ncdf-map.R), as a whole command: the
# correlation map of the index with every cell of a netCDF variable, end to end from the file.
#
#   ncdf-map-peer.py FILE VAR INDEX OUT THREADS
#
# xr.corr(index, field, dim="time") on the field opened lazily with dask, computed on dask's
# threaded scheduler with THREADS workers. The field is cut along latitude into 4 pieces per
# thread, every piece holding all times (the cut a reduction over time wants); THREADS 0 only
# imports what the command imports and stops (the start-up alone). INDEX is a text file of one
# value per line; the map goes to OUT as raw float64, lon varying fastest (the file's order).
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
        dims = head[var].sizes
    lat = [d for d in dims if d != "time"][0]
    chunks = {"time": -1, lat: -(-dims[lat] // (4 * threads))}
    x = xr.open_dataset(file, chunks=chunks)[var]
    i = xr.DataArray(idx, dims="time", coords={"time": x["time"]})
    r = xr.corr(i, x, dim="time").compute()
np.asarray(r.values, dtype=np.float64).tofile(out)
