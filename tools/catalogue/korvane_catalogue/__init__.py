"""korvane-catalogue: korvane-analyse over a whole catalogue, on a Dask cluster."""
