namespace brimlo_devcomm_anchor { }
