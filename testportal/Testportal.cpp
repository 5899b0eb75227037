// placeholder until the portal lands
