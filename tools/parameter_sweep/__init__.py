"""Parameter sweeps of flatfront and roundfront: plan, run (GNU parallel or Slurm), collect, plot."""
