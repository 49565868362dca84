// placeholder until the first application source lands
